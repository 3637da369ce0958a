// The byte streams, the factories' error reporting, and the values that refuse to be marshalled.
#include <gtest/gtest.h>

#include "MarshalCases.h"
#include "hcx/FunctionDef.h"
#include "hcx/HalcyraLib.h"
#include "hcx/MetaCode.h"
#include "hcx/Session.h"

using namespace hcx;
using namespace marshaltest;

namespace {

// ---------------------------------------------------------------- streams

TEST(DataOutputStream, InMemoryGrowsAndKeepsEveryByte) {
    // The cast picks the overload that takes a buffer size. The 1000 ints need 4000 bytes, so a
    // stream begun with 4 has to grow many times without losing what it holds.
    DataOutputStream out(static_cast<std::size_t>(4));
    EXPECT_TRUE(out.isInMemory());
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(out.writeInt(i), OK);
        // The expected text is each int's own memory image, so writeInt has to put ints out in the
        // host's byte order, unconverted.
        expected.append(reinterpret_cast<const char*>(&i), 4);
    }
    ASSERT_EQ(out.flush(), OK);
    EXPECT_EQ(std::string(out.getBuffer(), out.size()), expected);
    EXPECT_EQ(out.getPosition(), expected.size());
}

TEST(DataOutputStream, SinkReceivesPiecesOfAtMostItsBufferInOrder) {
    // The smart pointer takes over the new object. The raw pointer is kept only to look at the
    // recorded pieces and is good only while `out` lives.
    auto* sink = new PieceSink(5);
    DataOutputStreamSP out(sink);
    ASSERT_EQ(out->write("abcdefghijkl", 12), OK);
    // Twelve bytes through a buffer of 5 make two full pieces; "kl" stays in the buffer until
    // later writes or a flush push it out.
    EXPECT_EQ(sink->pieces, (std::vector<std::string>{"abcde", "fghij"}));
    ASSERT_EQ(out->writeString("xyz"), OK);
    ASSERT_EQ(out->flush(), OK);
    // A string goes out as a 4-byte length and then its characters, with no terminator. The length
    // 3 is built with an explicit size because its zero bytes would end a C string. The total is
    // 12 + 4 + 3 = 19 bytes.
    EXPECT_EQ(sink->all(), std::string("abcdefghijkl") + std::string("\3\0\0\0", 4) + "xyz");
    for (const std::string& p : sink->pieces) EXPECT_LE(p.size(), 5u);
    const std::size_t pieces = sink->pieces.size();
    ASSERT_EQ(out->flush(), OK);  // nothing left: no empty piece
    EXPECT_EQ(sink->pieces.size(), pieces);
}

TEST(DataOutputStream, SinkFailureIsReportedAndSticks) {
    auto* sink = new PieceSink(4);
    DataOutputStreamSP out(sink);
    sink->failWith = DISCONNECTED;
    EXPECT_EQ(out->write("1234", 4), OK);  // fits the buffer
    // The buffer is full with four bytes, so the fifth needs them sent first. That is where the
    // sink's error first shows, one call after the write that supplied the bytes.
    EXPECT_EQ(out->write("5", 1), DISCONNECTED);
    EXPECT_EQ(out->flush(), DISCONNECTED);
}

TEST(DataOutputStream, SinkWithoutBufferReportsNoSpace) {
    // Only a kind of stream is given here, no buffer, so even one int has nowhere to go and the
    // write has to say so in its return code.
    DataOutputStream out(SOCKET_STREAM);
    EXPECT_EQ(out.writeInt(1), NOSPACE);
}

TEST(DataInputStream, ReadersReturnErrorCodes) {
    // Low byte first, these are the short 1 (1, 0), the int 2 (2, 0, 0, 0) and one spare byte, too
    // few for either a short or an int.
    const char bytes[] = {1, 0, 2, 0, 0, 0, 9};
    DataInputStream in(bytes, 7, true);
    short s = 0;
    int i = 0;
    EXPECT_EQ(in.readShort(s), OK);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(in.readInt(i), OK);
    EXPECT_EQ(i, 2);
    EXPECT_EQ(in.remaining(), 1);
    // One byte is left where four are needed: the reader returns a code and doesn't throw, unlike
    // the constructor, which raises on bad arguments.
    EXPECT_EQ(in.readInt(i), END_OF_STREAM);
    EXPECT_EQ(in.readShort(s), END_OF_STREAM);
    DataInputStream empty("", 0, false);
    EXPECT_EQ(empty.readShort(s), END_OF_STREAM);
    EXPECT_TRUE(empty.isEndOfStream());
}

TEST(DataInputStream, CopiedBytesDoNotFollowTheCaller) {
    char bytes[] = {7, 0};
    DataInputStream copied(bytes, 2, true);
    DataInputStream inPlace(bytes, 2, false);
    // The change comes after both streams are built, so it tells them apart: the third argument
    // true means a private copy, false means reading the caller's memory, which must then outlive
    // the stream.
    bytes[0] = 8;
    short a = 0, b = 0;
    copied.readShort(a);
    inPlace.readShort(b);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 8);
}

TEST(DataInputStream, BadConstructionRaises) {
    EXPECT_THROW(DataInputStream("abc", -1, false), RuntimeException);
    EXPECT_THROW(DataInputStream(nullptr, 3, false), RuntimeException);
    // A null pointer is accepted when the length is 0, since there is nothing to read from it;
    // with length 3 it raises.
    EXPECT_NO_THROW(DataInputStream(nullptr, 0, true));
}

TEST(DataInputStream, SourceIsAskedOnlyForWhatIsNeeded) {
    // Ten bytes: the short 1, the int 2 and then "rest", which no call here asks for. The size is
    // passed because the text contains zero bytes.
    auto* source = new TrickleSource(std::string("\1\0\2\0\0\0rest", 10), 100);
    DataInputStreamSP in(source);
    short s;
    int i;
    ASSERT_EQ(in->readShort(s), OK);
    ASSERT_EQ(in->readInt(i), OK);
    // The short asks for 2 bytes and the int for 4, with no reading ahead. The source therefore
    // stands at 6, and whoever reads it next finds "rest" untouched.
    EXPECT_EQ(source->requests, (std::vector<std::size_t>{2, 4}));
    EXPECT_EQ(source->position(), 6u);
    // With a source behind it the stream can't tell how much is left, so it answers -1; over a
    // memory block, as in ReadersReturnErrorCodes, it gives the real count.
    EXPECT_EQ(in->remaining(), -1);
}

TEST(DataInputStream, SourceClaimingMoreThanAskedIsCorrupt) {
    auto* source = new TrickleSource("abcdef", 100);
    // The source now reports more bytes than were requested. Believing that count would mean
    // treating bytes that were never delivered as data, so the read must end as CORRUPT.
    source->overclaim = true;
    DataInputStreamSP in(source);
    int i;
    EXPECT_EQ(in->readInt(i), CORRUPT);
}

TEST(DataInputStream, StringLengthBeyondTheSourceEndsWithoutHugeAllocation) {
    // The length field has all 32 bits set, yet only three characters follow. The literal is split
    // in two because a hex escape takes every hex digit after it, and "abc" would be swallowed by
    // the last \xff.
    std::string bytes("\xff\xff\xff\xff" "abc", 7);
    auto* source = new TrickleSource(bytes, 1 << 20);
    DataInputStreamSP in(source);
    std::string text;
    EXPECT_EQ(in->readString(text), END_OF_STREAM);
    // The same bytes from memory must give the same code, so a caller needn't know which kind of
    // stream it reads.
    DataInputStream memory(bytes.data(), static_cast<int>(bytes.size()), false);
    EXPECT_EQ(memory.readString(text), END_OF_STREAM);
}

// ---------------------------------------------------------------- consecutive constants

TEST(MarshalStreams, ConsecutiveConstantsInOneFileLoadOneByOne) {
    auto* sink = new PieceSink(16);
    DataOutputStreamSP out(sink);
    ConstantSP first = texts(DT_STRING, {"alpha", "beta"});
    ConstantSP second = new Int(42);
    ASSERT_EQ(dumpTo(out, first), OK);
    ASSERT_EQ(dumpTo(out, second), OK);
    // The source holds both constants back to back. The first load must stop exactly at its own
    // end, or the second would start in the wrong place.
    auto* source = new TrickleSource(sink->all(), 4096);
    DataInputStreamSP in(source);
    IO_ERR err;
    EXPECT_EQ(difference(loadFrom(in, err), first), "");
    EXPECT_EQ(err, OK);
    EXPECT_EQ(difference(loadFrom(in, err), second), "");
    EXPECT_EQ(err, OK);
    // The two loads together used up every byte written, so the third finds nothing and reports
    // END_OF_STREAM, which is how a reader of such a file knows it is done.
    EXPECT_EQ(source->position(), sink->all().size());
    loadFrom(in, err);
    EXPECT_EQ(err, END_OF_STREAM);
}

// ---------------------------------------------------------------- factories

TEST(MarshalFactory, HoldsOneCodecPerFormAndNoneBeyond) {
    DataOutputStreamSP out(new DataOutputStream(static_cast<std::size_t>(64)));
    ConstantMarshalFactory marshals(out);
    DataInputStreamSP in(new DataInputStream("", 0, false));
    ConstantUnmarshalFactory unmarshals(in, nullptr);
    for (int form = 0; form < 12; ++form) {
        ASSERT_NE(marshals.getConstantMarshal(form), nullptr);
        // The form is the index into the factory, so a codec placed in the wrong slot would show
        // up here. Outside 0 to 11 the lookup gives null, which callers have to check.
        EXPECT_EQ(marshals.getConstantMarshal(form)->getForm(), form);
        ASSERT_NE(unmarshals.getConstantUnmarshal(form), nullptr);
    }
    EXPECT_EQ(marshals.getConstantMarshal(12), nullptr);
    EXPECT_EQ(marshals.getConstantMarshal(-1), nullptr);
    EXPECT_EQ(unmarshals.getConstantUnmarshal(12), nullptr);
}

TEST(MarshalFactory, FormsWithoutCodecSetTheError) {
    DataOutputStreamSP out(new DataOutputStream(static_cast<std::size_t>(64)));
    ConstantMarshalFactory marshals(out);
    // Forms 7 to 11 do have a codec object, so the lookup succeeds and it is start() that refuses,
    // with an error code and a message.
    for (int form = 7; form < 12; ++form) {
        IO_ERR err = OK;
        EXPECT_FALSE(marshals.getConstantMarshal(form)->start(new Int(1), true, err));
        EXPECT_NE(err, OK);
        EXPECT_FALSE(marshals.getConstantMarshal(form)->getErrorMessage().empty());
    }
    const char flag[] = {4, 7};
    for (int form = 7; form < 12; ++form) {
        DataInputStreamSP in(new DataInputStream(flag, 2, false));
        ConstantUnmarshalFactory unmarshals(in, nullptr);
        IO_ERR err = OK;
        // The flag carries the form in its high byte and the type in its low byte: for form 7 that
        // is 7 * 256 = 1792 plus the type. The shift binds tighter than the |, so no brackets are
        // needed.
        EXPECT_FALSE(unmarshals.getConstantUnmarshal(form)->start(static_cast<short>(form << 8 | DT_INT), true, err));
        EXPECT_NE(err, OK);
        EXPECT_TRUE(unmarshals.getConstantUnmarshal(form)->getConstant().isNull());
    }
}

TEST(MarshalFactory, MarshalOfAnotherFormRefuses) {
    DataOutputStreamSP out(new DataOutputStream(static_cast<std::size_t>(64)));
    ConstantMarshalFactory marshals(out);
    IO_ERR err = OK;
    // An Int is a scalar, so the vector codec must turn it down; the message names both the
    // codec's form and the constant's.
    EXPECT_FALSE(marshals.getConstantMarshal(DF_VECTOR)->start(new Int(1), true, err));
    EXPECT_EQ(err, INVALIDDATA);
    EXPECT_EQ(marshals.getConstantMarshal(DF_VECTOR)->getErrorMessage(),
              "The VECTOR marshal can't write a constant of form SCALAR.");
}

TEST(MarshalFactory, SinkFailureSetsTheErrorOfStart) {
    auto* sink = new PieceSink(8);
    DataOutputStreamSP out(sink);
    sink->failWith = DISCONNECTED;
    std::string message;
    // The text is far longer than the 8-byte buffer, so the sink is reached while the constant is
    // being written. The stream's own code has to come back from the dump, not a general failure.
    EXPECT_EQ(dumpTo(out, texts(DT_STRING, {"a fairly long text to fill the buffer"}), &message), DISCONNECTED);
    EXPECT_EQ(message, "Failed to write the marshalled data (stream error 1).");
}

TEST(MarshalFactory, TruncatedInputSetsTheErrorAndKeepsNoConstant) {
    std::string bytes = Util::marshall(texts(DT_STRING, {"abc", "def"}));
    // Losing two bytes at the tail leaves the start of the data intact, so reading gets under way
    // before it runs out. A partly filled vector must not be handed back: the result is null.
    bytes.resize(bytes.size() - 2);
    DataInputStreamSP in(new DataInputStream(bytes.data(), static_cast<int>(bytes.size()), false));
    IO_ERR err;
    std::string message;
    EXPECT_TRUE(loadFrom(in, err, nullptr, &message).isNull());
    EXPECT_EQ(err, END_OF_STREAM);
    EXPECT_EQ(message, "The marshalled data ends early.");
}

// ---------------------------------------------------------------- refusals

ConstantSP noOp(Heap*, std::vector<ConstantSP>&) { return new Int(0); }

TEST(MarshalRefusals, ValuesWithoutABinaryFormRaiseClearly) {
    struct Refused {
        std::string name;
        ConstantSP value;
        std::string message;
    };
    class PythonDef : public FunctionDef {
    public:
        // The function has a name, and named functions are normally marshalled by name, so the
        // refusal has to come from its PYTHONFUNC kind.
        PythonDef() : FunctionDef(PYTHONFUNC, "pyfunc", 0, 0, true, false, false, false) {}
    };
    // The messages are compared in full. A handle inside an ANY vector gives the same text as a
    // bare one, so an element's refusal reaches the caller unchanged.
    std::vector<Refused> refused = {
        {"handle", new Handle(3, "h"), "A HANDLE can't be marshalled."},
        {"resource", Util::createResource(1, "r", ConstantSP(), nullptr), "A RESOURCE can't be marshalled."},
        {"python function", new PythonDef(), "A Python function can't be marshalled."},
        {"partial application",
         Util::createPartialFunction(Util::createSystemFunction("f", &noOp, 2, 2, false), {new Int(1), Expression::void_}),
         "A partial application can't be marshalled."},
        {"handle inside an any vector", anyOf({new Int(1), new Handle(3, "h")}), "A HANDLE can't be marshalled."},
        {"empty constant", ConstantSP(), "Can't marshal an empty constant."},
    };
    for (const Refused& r : refused) {
        try {
            Util::marshall(r.value);
            // This records a failure without leaving the test, so the remaining rows are still
            // tried.
            ADD_FAILURE() << r.name << " was marshalled";
        } catch (const RuntimeException& e) {
            EXPECT_EQ(std::string(e.what()), r.message) << r.name;
        }
    }
}

TEST(MarshalRefusals, NestingIsBoundedBothWays) {
    ConstantSP deep = new Int(1);
    // Each turn wraps the value in another one-element ANY vector, giving 70 levels, which is past
    // what the writer accepts.
    for (int i = 0; i < 70; ++i) deep = anyOf({deep});
    EXPECT_THROW(Util::marshall(deep), RuntimeException);

    std::string bytes;
    // The bytes are put together by hand because marshall refuses to produce such nesting. At
    // 100000 levels, a reader that recursed without a limit could exhaust the stack before
    // reporting anything.
    for (int i = 0; i < 100000; ++i) bytes += std::string("\x19\x01\x01\x00\x00\x00\x00", 7);  // ANY vector of 1
    // A plain scalar closes the innermost vector, so the data is complete and its depth is the
    // only reason left to refuse it.
    bytes += std::string("\x04\x00\x01\x00\x00\x00", 6);
    try {
        Util::unmarshall(bytes);
        ADD_FAILURE() << "a deep nesting was read";
    } catch (const RuntimeException& e) {
        EXPECT_NE(std::string(e.what()).find("nested deeper"), std::string::npos) << e.what();
    }
}

TEST(MarshalRefusals, UnmarshallRefusesEmptyAndTrailingBytes) {
    EXPECT_THROW(Util::unmarshall(std::string()), RuntimeException);
    // A whole constant with one byte after it. Loading from a stream leaves later bytes for the
    // next load, but unmarshall takes the string as exactly one constant and counts what is left
    // over.
    std::string bytes = Util::marshall(new Int(5)) + "x";
    try {
        Util::unmarshall(bytes);
        ADD_FAILURE();
    } catch (const RuntimeException& e) {
        EXPECT_EQ(std::string(e.what()), "Corrupted marshalled data: 1 bytes follow the constant.");
    }
}

// ---------------------------------------------------------------- functions and code

// A function known only by a text given here, to marshal texts the script language would not make.
class TextOnlyDef : public FunctionDef {
public:
    // The name is empty, so the function can't be marshalled by name and its text from getScript()
    // is written instead.
    explicit TextOnlyDef(std::string text)
        : FunctionDef(USERDEFFUNC, "", 1, 1, true, false, false, false), text_(std::move(text)) {}
    std::string getScript() const override { return text_; }

private:
    std::string text_;
};

// `record` is passed as a plain function address and can carry no state, so its calls are counted
// here; a test must reset this before relying on it.
int recorded = 0;
ConstantSP record(Heap*, std::vector<ConstantSP>&) {
    ++recorded;
    return new Int(0);
}

ConstantSP run(const SessionSP& session, const std::string& script) { return HalcyraLib::execute(session, script); }

TEST(MarshalFunctions, NamedFunctionComesBackFromTheSession) {
    SessionSP session = HalcyraLib::createSession();
    FunctionDefSP def = Util::createSystemFunction("marshalTestFunction", &noOp, 0, 1, false);
    session->defineFunction(def);
    std::string bytes = Util::marshall(def);
    // The first two bytes are the flag; the third tells how the function is stored, 0 for its name
    // and 1 for its definition text.
    EXPECT_EQ(bytes[2], 0);  // by name
    ConstantSP back = Util::unmarshall(bytes, session.get());
    // The pointers are compared: a name is looked up in the session and gives the very object
    // defined there, not a rebuilt copy.
    EXPECT_EQ(back.get(), def.get());
    try {
        Util::unmarshall(bytes);  // no session: not a built-in
        ADD_FAILURE();
    } catch (const RuntimeException& e) {
        EXPECT_EQ(std::string(e.what()), "Can't recognize function: marshalTestFunction");
    }
}

TEST(MarshalFunctions, BuiltinAndScriptFunctionsByName) {
    SessionSP session = HalcyraLib::createSession();
    run(session, "def marshalAddOne(x) {return x + 1}");
    FunctionDefSP named = session->getFunctionDef("marshalAddOne");
    ASSERT_TRUE(named);
    EXPECT_EQ(Util::unmarshall(Util::marshall(named), session.get()).get(), named.get());
    FunctionDefSP builtin = session->getFunctionDef("parseExpression");
    ASSERT_TRUE(builtin);
    // No session is passed: a built-in is found by name without one, while a function defined in a
    // session is not.
    EXPECT_EQ(Util::unmarshall(Util::marshall(builtin)).get(), builtin.get());
}

TEST(MarshalFunctions, AnonymousDefinitionComesBackByItsText) {
    SessionSP session = HalcyraLib::createSession();
    ConstantSP def = run(session, "def (a, b = 1) {return a + b}");
    ASSERT_EQ(def->getType(), DT_FUNCTIONDEF);
    std::string bytes = Util::marshall(def);
    EXPECT_EQ(bytes[2], 1);  // by definition text
    ConstantSP back = Util::unmarshall(bytes, session.get());
    ASSERT_EQ(back->getType(), DT_FUNCTIONDEF);
    EXPECT_EQ(back->getScript(), def->getScript());
    std::vector<ConstantSP> args{new Int(41)};
    // Only `a` is passed, so 41 + 1 = 42 comes out only if the default of `b` survived the trip
    // through text. The cast relies on the type check above, which ends the test when it fails.
    EXPECT_EQ(static_cast<FunctionDef*>(back.get())->call(session->getHeap(), args)->getInt(), 42);
}

TEST(MarshalFunctions, CodeComesBackByItsScript) {
    SessionSP session = HalcyraLib::createSession();
    ConstantSP code = run(session, "parseExpression(\"x * 2 + 1\")");
    ASSERT_EQ(code->getType(), DT_CODE);
    ConstantSP back = Util::unmarshall(Util::marshall(code), session.get());
    ASSERT_EQ(back->getType(), DT_CODE);
    EXPECT_EQ(back->getScript(), code->getScript());
    // `x` gets its value only after the code has been read back, so unmarshalling has to parse the
    // expression without evaluating it. Then 20 * 2 + 1 = 41.
    session->setVariable("x", new Int(20));
    std::vector<ConstantSP> args{back};
    EXPECT_EQ(OperatorImp::evaluate(session->getHeap(), args)->getInt(), 41);
}

TEST(MarshalFunctions, DefinitionTextThatWouldRunSomethingIsNeverEvaluated) {
    SessionSP session = HalcyraLib::createSession();
    session->defineFunction(Util::createSystemFunction("marshalTestRecord", &record, 0, 1, false));
    // Four ways to be more or less than a definition: a call applied to it, a default value that
    // makes a call, text that doesn't parse, and a second statement after it.
    for (const char* text : {"def (a) {return a}(marshalTestRecord())", "def (a, b=marshalTestRecord()) {return a}",
                             "def (a {", "def (a) {return a}; marshalTestRecord()"}) {
        recorded = 0;
        std::string bytes = Util::marshall(new TextOnlyDef(text));
        try {
            Util::unmarshall(bytes, session.get());
            ADD_FAILURE() << text;
        } catch (const RuntimeException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Corrupted marshalled data: the text of a FUNCTIONDEF value is not a function definition.")
                << text;
        }
        // The refusal message alone wouldn't show whether the text ran before it was refused; the
        // counter does.
        EXPECT_EQ(recorded, 0) << text;
    }
    // Constant defaults, a negative number and a string among them, are still accepted, so the
    // check must not be tightened to refuse every default.
    ConstantSP plain = Util::unmarshall(Util::marshall(new TextOnlyDef("def (a, b=-1, c=\"x\") {return a}")), session.get());
    EXPECT_EQ(plain->getType(), DT_FUNCTIONDEF);
}

TEST(MarshalFunctions, CodeTextThatDoesNotParseRaises) {
    // A flag, the length 5 and the five characters "1 + (", which stop in the middle of an
    // expression.
    std::string bytes = std::string("\x16\x00", 2) + std::string("\x05\x00\x00\x00", 4) + "1 + (";
    try {
        Util::unmarshall(bytes);
        ADD_FAILURE();
    } catch (const RuntimeException& e) {
        // rfind with position 0 tests for a prefix: the parser's own explanation follows it and
        // isn't pinned down here.
        EXPECT_EQ(std::string(e.what()).rfind("Corrupted marshalled data: the script of a code value was refused: ", 0), 0u)
            << e.what();
    }
}

}  // namespace
