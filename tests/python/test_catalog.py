"""Catalog connections and schemas."""
import itertools
import re
import time

import pytest

import _corvanecpp as cv


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


_names = itertools.count()


@pytest.fixture
def catalog():
    """A catalog of its own, with the schemas "trades" (TSDB) and "quotes" (OLAP)."""
    name = f"pycat{next(_names)}"
    s = cv.Session()
    s.exec(f'createCatalog("{name}")')
    for schema, engine in [("trades", "TSDB"), ("quotes", "OLAP")]:
        url = f"dfs://{name}_{schema}"
        s.exec(f'database("{url}", 1, [1, 2], NULL, "{engine}", "TRANS")')
        s.exec(f'createSchema("{name}", "{url}", "{schema}")')
    return name


@pytest.fixture
def conn(catalog):
    return cv.CatalogConnectionImpl.connect(catalog)


SCHEMA_KEYWORDS = {"url": "fresh", "engine": "PKEY", "partition_type": 1, "partition_scheme": [1, 2],
                   "locations": None, "atomic": "TRANS"}


def test_connect(catalog, conn):
    assert isinstance(conn, cv.BaseConnectionImpl)
    assert conn.sql("getCurrentCatalog()") == catalog
    with pytest.raises(cv.OperationalError, match=r"^The catalog \[noSuchCatalog\] does not exist\.$"):
        cv.CatalogConnectionImpl.connect("noSuchCatalog")
    with pytest.raises(TypeError):
        cv.CatalogConnectionImpl.connect(catalog=catalog)
    with pytest.raises(TypeError):
        cv.CatalogConnectionImpl.connect(5)


def test_list_and_exists_schema(conn):
    assert conn.list_schema() == ["trades", "quotes"]
    assert conn.exists_schema("quotes") is True
    assert conn.exists_schema("Quotes") is False
    assert conn.exists_schema("nothing") is False


def test_catalog_without_schemas_lists_nothing():
    s = cv.Session()
    s.exec('createCatalog("pyEmptyCatalog")')
    assert cv.CatalogConnectionImpl.connect("pyEmptyCatalog").list_schema() == []


@pytest.mark.parametrize("operation", ["get_schema", "drop_schema"])
def test_missing_schema_names_the_current_catalog(catalog, conn, operation):
    with pytest.raises(cv.OperationalError,
                       match=rf"^The schema \[Trades\] does not exist in catalog \[{catalog}\]\.$"):
        getattr(conn, operation)("Trades")
    assert conn.list_schema() == ["trades", "quotes"]


def test_drop_schema_drops_only_that_schema(conn):
    conn.drop_schema("trades")
    assert conn.list_schema() == ["quotes"]
    assert conn.exists_schema("trades") is False


def test_schema_engine_type_from_the_domain(conn):
    assert conn.get_schema("trades").get_engine_type() == cv.StorageType.TSDB
    assert conn.get_schema("quotes").get_engine_type() == cv.OLAP
    assert isinstance(conn.get_schema("quotes").get_engine_type(), cv.StorageType)


def test_create_schema(catalog, conn):
    before = int(time.time() * 1000)
    schema = conn.create_schema(**SCHEMA_KEYWORDS)
    after = int(time.time() * 1000)
    assert isinstance(schema, cv.SchemaImpl)
    assert conn.list_schema() == ["trades", "quotes", "fresh"]
    assert schema.get_engine_type() == cv.PKEY
    url = conn.sql(f'exec dbUrl from getSchemaByCatalog("{catalog}") where schema = "fresh"').to_list()[0]
    match = re.fullmatch(rf"dfs://__{catalog}_fresh_(\d+)__", url)
    assert match, url
    assert before <= int(match.group(1)) <= after


def test_schemas_created_at_different_times_get_different_paths(catalog, conn):
    conn.create_schema(**dict(SCHEMA_KEYWORDS, url="first"))
    time.sleep(0.003)
    conn.create_schema(**dict(SCHEMA_KEYWORDS, url="second"))
    urls = conn.sql(f'exec dbUrl from getSchemaByCatalog("{catalog}")').to_list()[2:]
    times = [re.fullmatch(rf"dfs://__{catalog}_(first|second)_(\d+)__", u).group(2) for u in urls]
    assert times[0] != times[1]


@pytest.mark.parametrize("missing", list(SCHEMA_KEYWORDS))
def test_create_schema_needs_every_keyword_and_then_does_nothing(conn, missing):
    keywords = {k: v for k, v in SCHEMA_KEYWORDS.items() if k != missing}
    with pytest.raises(KeyError, match=missing):
        conn.create_schema(**keywords)
    assert conn.list_schema() == ["trades", "quotes"]


def test_create_schema_refusals(conn):
    with pytest.raises(RuntimeError, match="the engine must be one of"):
        conn.create_schema(**dict(SCHEMA_KEYWORDS, engine="COLUMNAR"))
    with pytest.raises(RuntimeError, match=r"The schema \[trades\] already exists"):
        conn.create_schema(**dict(SCHEMA_KEYWORDS, url="trades"))
    with pytest.raises(TypeError):
        conn.create_schema("fresh")
    assert conn.list_schema() == ["trades", "quotes"]


# A catalog, schema, database or table name of bytes that are not UTF-8 would be listed back without
# them: refused before anything is made.
@pytest.mark.parametrize("make, text", [
    (lambda conn, bad: conn.sql("createCatalog(bs)", vars={"bs": bad}), "createCatalog: the catalog"),
    (lambda conn, bad: conn.sql('database(bs, 1, [1, 2], NULL, "TSDB", "TRANS")', vars={"bs": bad}),
     "database: the path"),
    (lambda conn, bad: conn.sql("createSchema(getCurrentCatalog(), \"dfs://x\", bs)", vars={"bs": bad}),
     "createSchema: the schema"),
    (lambda conn, bad: conn.get_schema("trades").create_dimension_table(
        conn.sql("select * from streamTable(10:0, `sym`px, [18, 16])"), bad.to_python()),
     "createDimensionTable: the table name"),
], ids=["catalog", "database", "schema", "table"])
def test_a_name_that_is_not_utf8_is_refused_before_anything_is_made(conn, make, text):
    bad = cv.convert_scalar(b"c\xffx", "BLOB")
    with pytest.raises((RuntimeError, cv.DatabaseError)) as info:
        make(conn, bad)
    assert f"{text} b'c\\xffx' is not UTF-8 text; a name holds UTF-8 text only." in str(info.value)
    assert conn.list_schema() == ["trades", "quotes"]
    assert conn.get_schema("trades").list_table() == []


def test_schema_engine_given_as_storage_type(conn):
    assert conn.create_schema(**dict(SCHEMA_KEYWORDS, engine=int(cv.TSDB))).get_engine_type() == cv.TSDB


def test_schema_tables(conn):
    schema = conn.get_schema("trades")
    assert schema.list_table() == []
    model = conn.sql("select * from streamTable(10:0, `sym`px, [18, 16])")
    table = schema.create_partitioned_table(model, "pt", "sym")
    assert isinstance(table, cv.Table)
    schema.create_dimension_table(model, "dim")
    assert schema.list_table() == ["pt", "dim"]
    assert schema.exists_table("dim") is True
    assert schema.exists_table("Dim") is False
    conn.sql('pt = loadTable(h, `pt); insert into pt values ("a", 1.5)', vars={"h": schema.get_handle()})
    loaded = schema.get_table("pt")
    assert isinstance(loaded, cv.Table)
    assert loaded.to_pandas()["px"].tolist() == [1.5]
    schema.truncate_table("pt")
    assert schema.get_table("pt").to_pandas()["px"].tolist() == []
    schema.drop_table("pt")
    assert schema.list_table() == ["dim"]
    with pytest.raises(cv.DatabaseError, match="already exists"):
        schema.create_dimension_table(model, "dim")
    with pytest.raises(cv.DatabaseError, match=r"the partition column \[nope\]"):
        schema.create_partitioned_table(model, "p2", "nope")


def test_get_table_has_no_check_of_its_own(conn):
    schema = conn.get_schema("quotes")
    assert schema.exists_table("nothing") is False
    with pytest.raises(RuntimeError, match=r"The table \[nothing\] does not exist in database"):
        schema.get_table("nothing")
    with pytest.raises(RuntimeError, match=r"The table \[nothing\] does not exist in database"):
        schema.drop_table("nothing")


def test_handle_passes_back_into_the_engine(conn):
    handle = conn.get_schema("trades").get_handle()
    assert cv.Session().call("getTables", handle).to_list() == []


def test_schema_outlives_its_connection(catalog):
    conn = cv.CatalogConnectionImpl.connect(catalog)
    schema = conn.get_schema("trades")
    del conn
    import gc
    gc.collect()
    assert schema.list_table() == []
    assert schema.get_engine_type() == cv.TSDB


def test_schema_operations_follow_the_session_default_catalog(conn):
    cv.Session().exec('createCatalog("pyOtherCatalog")')
    conn.sql('setDefaultCatalog("pyOtherCatalog")')
    assert conn.list_schema() == []
    with pytest.raises(cv.OperationalError, match=r"in catalog \[pyOtherCatalog\]"):
        conn.get_schema("trades")


def test_dropping_the_default_catalog_clears_it_in_every_session():
    # The dropped catalog used to stay the default, and setDefaultCatalog("") can't clear it.
    dropping, other = cv.Session(), cv.Session()
    dropping.exec('createCatalog("pyDroppedDefault")')
    for session in (dropping, other):
        session.exec('setDefaultCatalog("pyDroppedDefault")')
        assert session.exec("getCurrentCatalog()").to_python() == "pyDroppedDefault"
    dropping.exec('dropCatalog("pyDroppedDefault")')
    assert dropping.exec("getCurrentCatalog()").to_python() == ""
    dropping.exec('createCatalog("pyDroppedDefault")')        # a new catalog of that name is no one's default
    assert other.exec("getCurrentCatalog()").to_python() == "" and dropping.exec("getCurrentCatalog()").to_python() == ""
    other.exec('setDefaultCatalog("pyDroppedDefault")')
    assert other.exec("getCurrentCatalog()").to_python() == "pyDroppedDefault"
    dropping.exec('dropCatalog("pyDroppedDefault")')


# ---- StorageType ----

def test_storage_type_members():
    assert cv.StorageType(4) == cv.StorageType.PKEY
    assert int(cv.StorageType.TSDB) == 2
    assert cv.StorageType.OLTP == 1
    assert cv.StorageType.OLAP == 0
    assert cv.PKEY is cv.StorageType.PKEY
    assert [cv.OLAP, cv.OLTP, cv.TSDB, cv.PKEY] == [0, 1, 2, 4]
    assert not hasattr(cv.StorageType, "UNKNOWN")
