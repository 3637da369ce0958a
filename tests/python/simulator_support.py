"""Helpers of the simulator tests: engine tables from columns and type names, empty tables of a
schema, and output columns read back as Python lists."""
import _corvanecpp as cv
from convert_support import readback

# The base columns of the order-details output of the stock and futures engines.
ORDER_DETAIL_TYPES = {"orderId": "LONG", "symbol": "STRING", "direction": "INT", "sendTime": "TIMESTAMP",
                      "orderPrice": "DOUBLE", "orderQty": "LONG", "tradeTime": "TIMESTAMP", "tradePrice": "DOUBLE",
                      "tradeQty": "LONG", "orderStatus": "INT", "sysReceiveTime": "NANOTIMESTAMP"}
# User orders of the stock and futures engines.
USER_ORDER_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "orderType": "INT", "price": "DOUBLE",
                    "orderQty": "LONG", "direction": "INT", "orderId": "LONG"}
# Exchange records of the stock tick engines.
TICK_QUOTE_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "sourceType": "INT", "orderType": "INT",
                    "price": "DOUBLE", "qty": "LONG", "buyNo": "LONG", "sellNo": "LONG", "direction": "INT",
                    "seqNum": "LONG"}
# The book snapshot output of the stock tick engines.
SNAPSHOT_OUTPUT_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "avgBidPrice": "DOUBLE",
                         "avgOfferPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG",
                         "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]",
                         "lastPrice": "DOUBLE", "highPrice": "DOUBLE", "lowPrice": "DOUBLE"}


def table(columns, types):
    """An engine table of `columns` (name -> values), each of its type in `types`."""
    return cv.convert_table(columns, {name: types[name] for name in columns})


def empty(types):
    return table({name: [] for name in types}, types)


def column(details, name):
    return readback(details[name])
