// Hostile bytes: truncated and corrupted forms raise a clear error; nothing is read out of bounds
// and no corrupted length makes the reader allocate what the stream can't supply.
#include <gtest/gtest.h>

#include <random>

#include <sys/resource.h>

#include "MarshalCases.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Marshal.h"
#include "hcx/Session.h"

using namespace hcx;
using namespace marshaltest;

namespace {

// Encodings rich in lengths, counts and nesting.
std::vector<std::pair<std::string, std::string>> encodings() {
    // Each entry pairs a case name, used in failure messages, with the bytes of a valid encoding
    // that the tests then cut or mutate.
    std::vector<std::pair<std::string, std::string>> out;
    for (const MarshalCase& c : containerCases()) out.emplace_back(c.name, Util::marshall(c.make()));
    // These names must equal names in vectorCases() exactly. A name without a match adds nothing
    // and raises no error, so renaming a case there means changing it here too.
    for (const char* name : {"symbol vector", "any vector", "int array vector", "blob vector", "decimal128 vector"}) {
        for (const MarshalCase& c : vectorCases())
            if (c.name == name) out.emplace_back(c.name, Util::marshall(c.make()));
    }
    // The same matching by exact name applies to scalarCases().
    for (const char* name : {"decimal64 scale 10", "string", "void null", "duration"}) {
        for (const MarshalCase& c : scalarCases())
            if (c.name == name) out.emplace_back(c.name, Util::marshall(c.make()));
    }
    // Texts that reach the script language.
    SessionSP session = HalcyraLib::createSession();
    // Both values are made by running script text in a session: the first is a parsed but
    // unevaluated expression, the second a function definition with a default argument.
    out.emplace_back("code", Util::marshall(HalcyraLib::execute(session, "parseExpression(\"x * 2 + f(1, `a)\")")));
    out.emplace_back("definition", Util::marshall(HalcyraLib::execute(session, "def (a, b = 2) {return a * b}")));
    return out;
}

// Copies the integer as the host stores it, which is the marshalled order on a little-endian
// machine: le32(5) gives the bytes 05 00 00 00.
std::string le32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST(HostileInput, EveryTruncationRaises) {
    for (const auto& [name, bytes] : encodings()) {
        // `keep` stops one short of the full size, because the uncut encoding is valid and must
        // not throw. It starts at 0, so empty input has to raise as well.
        for (std::size_t keep = 0; keep < bytes.size(); ++keep) {
            // A fresh heap block of exactly `keep` bytes, so a read past it is caught by the sanitizer.
            std::unique_ptr<char[]> cut(new char[keep + 1]);
            std::memcpy(cut.get(), bytes.data(), keep);
            EXPECT_THROW(Util::unmarshall(cut.get(), keep), RuntimeException) << name << " cut at " << keep;
        }
    }
}

TEST(HostileInput, EveryTruncationFailsThroughTheFactoriesAndASource) {
    for (const auto& [name, bytes] : encodings()) {
        for (std::size_t keep = 0; keep < bytes.size(); ++keep) {
            // At most 5 bytes arrive per request and the source doesn't announce its length, so a
            // cut shows only when a read comes back short. With `keep` at 0 or 1 the flag itself
            // can't be read.
            DataInputStreamSP in(new TrickleSource(bytes.substr(0, keep), 5));
            IO_ERR err;
            ConstantSP back = loadFrom(in, err);
            // This path reports failure through err and an empty pointer, where Util::unmarshall
            // throws.
            EXPECT_NE(err, OK) << name << " cut at " << keep;
            EXPECT_TRUE(back.isNull());
        }
    }
}

TEST(HostileInput, CorruptedFieldsRaiseClearErrors) {
    struct Corrupted {
        std::string name;
        std::string bytes;
        // Only the beginning of the message is compared. A bare "Corrupted marshalled data: "
        // therefore accepts any reason, while a longer start pins the reason and its numbers.
        std::string messageStart;
    };
    // The flag of an INT vector: type 4, form 1. The length is passed to std::string throughout
    // this test because many of the literals contain zero bytes, at which a plain C string would
    // end.
    const std::string intVectorHead = std::string("\x04\x01", 2);
    // Entries are written field by field. A vector is its flag, a 4-byte size, a null flag byte
    // and then its elements. In "symbol code out of range" that is one element, null flag 0, one
    // text of length 1, "A", and the code 5, where only code 0 has a text. In "decreasing array
    // rows" the two row ends are 2 and then 1. An entry must be well formed up to its bad field,
    // or an earlier check would answer with another message.
    std::vector<Corrupted> cases = {
        {"unknown form", std::string("\x04\x0c", 2) + le32(1), "Corrupted marshalled data: no constant has the form 12"},
        {"chart form", std::string("\x04\x07", 2), "Corrupted marshalled data: no constant has the form 7"},
        {"scalar of type ANY", std::string("\x19\x00", 2) + le32(0), "Corrupted marshalled data: no scalar of type ANY"},
        {"handle scalar", std::string("\x15\x00", 2) + le32(0), "Corrupted marshalled data: no scalar of type HANDLE"},
        {"void flavour 3", std::string("\x00\x00\x03", 3), "Corrupted marshalled data: unknown VOID flavour 3"},
        {"decimal scale 99", std::string("\x26\x00", 2) + le32(99) + std::string(8, '\0'),
         "Corrupted marshalled data: the scale 99 is out of range for DECIMAL64"},
        {"duration unit 42", std::string("\x24\x00", 2) + le32(1) + le32(42), "Corrupted marshalled data: unknown DURATION unit 42"},
        {"vector of HANDLE", std::string("\x15\x01", 2) + le32(0) + std::string("\0", 1),
         "Corrupted marshalled data: no vector of type HANDLE"},
        {"nested array type", std::string("\x84\x01", 2) + le32(0) + std::string("\0", 1),
         "Corrupted marshalled data: no vector of type INT[][]"},
        {"null flag 7", intVectorHead + le32(0) + std::string("\x07", 1), "Corrupted marshalled data: a null flag must be 0 or 1"},
        {"vector size past INT_MAX", intVectorHead + le32(0x80000000u), "Corrupted marshalled data: the vector size"},
        {"vector longer than the bytes", intVectorHead + le32(0x7fffffff) + std::string("\0", 1) + le32(1),
         "The marshalled data ends early"},
        {"pair of three", std::string("\x04\x02", 2) + le32(3), "Corrupted marshalled data: a pair must have 2 elements, not 3"},
        {"symbol code out of range",
         std::string("\x11\x01", 2) + le32(1) + std::string("\0", 1) + le32(1) + le32(1) + "A" + le32(5),
         "Corrupted marshalled data: the symbol code 5 is out of range"},
        {"more symbol texts than elements", std::string("\x11\x01", 2) + le32(1) + std::string("\0", 1) + le32(2) + std::string(16, '\0'),
         "Corrupted marshalled data: a SYMBOL vector of 1 elements can't use 2 texts"},
        {"decreasing array rows",
         std::string("\x44\x01", 2) + le32(2) + std::string("\0", 1) + le32(2) + le32(1) + intVectorHead + le32(1) +
             std::string("\0", 1) + le32(5),
         "Corrupted marshalled data: the row ends of an array vector decrease"},
        {"array rows past the values",
         std::string("\x44\x01", 2) + le32(1) + std::string("\0", 1) + le32(3) + intVectorHead + le32(1) +
             std::string("\0", 1) + le32(5),
         "Corrupted marshalled data: the row ends of an array vector don't match its values"},
        {"array values of another type",
         std::string("\x44\x01", 2) + le32(1) + std::string("\0", 1) + le32(1) + std::string("\x05\x01", 2) + le32(1) +
             std::string("\0", 1) + std::string(8, '\0'),
         "Corrupted marshalled data: the values of a INT[] vector are LONG"},
        {"matrix shape against its values",
         std::string("\x04\x03", 2) + le32(2) + le32(2) + std::string("\0", 1) + intVectorHead + le32(1) +
             std::string("\0", 1) + le32(5),
         "Corrupted marshalled data: a matrix of 2 x 2 can't hold 1 values"},
        {"matrix label of the wrong length",
         std::string("\x04\x03", 2) + le32(1) + le32(1) + std::string("\x01", 1) + intVectorHead + le32(2) +
             std::string("\0", 1) + le32(1) + le32(2) + intVectorHead + le32(1) + std::string("\0", 1) + le32(5),
         "Corrupted marshalled data: "},
        {"set of decimals", std::string("\x26\x04", 2) + std::string("\x26\x01", 2) + le32(0) + std::string("\0", 1) + le32(2),
         "Corrupted marshalled data: no set has keys of type DECIMAL64"},
        {"dictionary with more keys than values",
         std::string("\x04\x05", 2) + std::string("\x01", 1) + intVectorHead + le32(2) + std::string("\0", 1) + le32(1) +
             le32(2) + intVectorHead + le32(1) + std::string("\0", 1) + le32(7),
         "Corrupted marshalled data: a dictionary has 2 keys and 1 values"},
        {"dictionary repeating a key",
         std::string("\x04\x05", 2) + std::string("\x01", 1) + intVectorHead + le32(2) + std::string("\0", 1) + le32(1) +
             le32(1) + intVectorHead + le32(2) + std::string("\0", 1) + le32(7) + le32(8),
         "Corrupted marshalled data: a dictionary repeats a key"},
        {"table columns of unequal length",
         std::string("\x1b\x06", 2) + le32(0) + le32(2) + le32(1) + "a" + le32(1) + "b" + intVectorHead + le32(1) +
             std::string("\0", 1) + le32(1) + intVectorHead + le32(2) + std::string("\0", 1) + le32(1) + le32(2),
         "Corrupted marshalled data: "},
        {"table column that is a scalar",
         std::string("\x1b\x06", 2) + le32(0) + le32(1) + le32(1) + "a" + std::string("\x04\x00", 2) + le32(1) +
             std::string(10, '\0'),
         "Corrupted marshalled data: a table column must be a vector"},
        // Counts that no byte backs are bounded; a set's keys have the set's type and no repeats.
        {"void vector of 2^31 - 1 elements", std::string("\x00\x01", 2) + le32(0x7fffffff) + std::string("\0", 1),
         "Corrupted marshalled data: a VOID vector of 2147483647 elements is too long"},
        {"matrix of no rows and 2^31 - 1 columns",
         std::string("\x04\x03", 2) + le32(0) + le32(0x7fffffff) + std::string("\0", 1) + intVectorHead + le32(0) +
             std::string("\0", 1),
         "Corrupted marshalled data: a matrix of 0 x 2147483647 is too large"},
        {"matrix of 2^31 - 1 rows and no columns",
         std::string("\x04\x03", 2) + le32(0x7fffffff) + le32(0) + std::string("\0", 1) + intVectorHead + le32(0) +
             std::string("\0", 1),
         "Corrupted marshalled data: a matrix of 2147483647 x 0 is too large"},
        {"bool set over long keys",
         std::string("\x01\x04", 2) + std::string("\x05\x01", 2) + le32(3) + std::string("\0", 1) + le32(0) + le32(0) +
             le32(1) + le32(0) + le32(2) + le32(0),
         "Corrupted marshalled data: the keys of a BOOL set are LONG"},
        {"int set over void keys", std::string("\x04\x04", 2) + std::string("\x00\x01", 2) + le32(1000) + std::string("\0", 1),
         "Corrupted marshalled data: the keys of a INT set are VOID"},
        {"set repeating a key",
         std::string("\x04\x04", 2) + intVectorHead + le32(2) + std::string("\0", 1) + le32(7) + le32(7),
         "Corrupted marshalled data: a set repeats a key"},
        {"table with more columns than bytes", std::string("\x1b\x06", 2) + le32(0) + le32(100000),
         "The marshalled data ends early"},
        {"text longer than the bytes", std::string("\x12\x00", 2) + le32(0xffffffffu) + "abc", "The marshalled data ends early"},
    };
    for (const Corrupted& c : cases) {
        try {
            ConstantSP v = Util::unmarshall(c.bytes);
            // Reached only when nothing was thrown; without it, a corrupted input that is accepted
            // would pass unnoticed.
            ADD_FAILURE() << c.name << " was read as " << v->getString();
        } catch (const RuntimeException& e) {
            // rfind with position 0 can match only at the start, so it returns 0 for a message
            // with this prefix and npos for any other.
            EXPECT_EQ(std::string(e.what()).rfind(c.messageStart, 0), 0u) << c.name << ": " << e.what();
        }
    }
}

long peakResidentKilobytes() {
    // ru_maxrss is a high-water mark, in kilobytes on Linux. It never falls during the life of the
    // process, so memory that was allocated, touched and freed again still shows.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A few bytes claiming millions of elements are refused before anything of that size is allocated,
// and what is read stays affordable to use.
TEST(HostileInput, ClaimedSizesCostNoMemoryBeforeTheyAreChecked) {
    // 2^24 is 16,777,216 elements. Stored as 4-byte ints they would take 64 MiB, twice the growth
    // allowed below, and as 8-byte longs 128 MiB.
    const std::uint32_t claimed = 1u << 24;
    // A VOID vector stores no bytes for its elements, so its count can't be checked against the
    // input that remains. The two sets are 9 bytes long and the dictionary 17, yet each claims
    // 2^24 keys.
    const std::vector<std::pair<std::string, std::string>> payloads = {
        {"int set over void keys", std::string("\x04\x04", 2) + std::string("\x00\x01", 2) + le32(claimed) + std::string("\0", 1)},
        {"long set over void keys", std::string("\x05\x04", 2) + std::string("\x00\x01", 2) + le32(claimed) + std::string("\0", 1)},
        {"dictionary over void keys", std::string("\x04\x05", 2) + std::string("\x01", 1) + std::string("\x00\x01", 2) +
                                          le32(claimed) + std::string("\0", 1) + std::string("\x00\x01", 2) + le32(claimed) +
                                          std::string("\0", 1)},
    };
    // Taken after the payloads are built, so the difference covers only the decoding and the use
    // of its results.
    const long before = peakResidentKilobytes();
    for (const auto& [name, bytes] : payloads) {
        try {
            ConstantSP value = Util::unmarshall(bytes);
            // Refusing the payload is as good as reading it, hence the empty catch below. If it is
            // read, the claimed count must not survive as the size of the value.
            EXPECT_LE(value->size(), 1) << name << " was read with " << value->size() << " elements";
        } catch (const RuntimeException&) {
        }
    }
    // The limit is 32 MiB, expressed in the kilobytes that peakResidentKilobytes returns.
    EXPECT_LT(peakResidentKilobytes() - before, 32 * 1024) << "kilobytes more at the peak";
}

// Lengths past what a source can supply fail once the source runs dry, having grown only by the
// bytes that arrived.
TEST(HostileInput, HugeCountsFromASourceOfUnknownLengthFail) {
    // Each input claims far more than follows it. The fifth announces 2,147,483,647 rows of an
    // array vector and supplies a single row end; the last announces a text of 4,294,967,295 bytes
    // and supplies three.
    std::vector<std::string> inputs = {
        std::string("\x10\x01", 2) + le32(0x7fffffff) + std::string("\0", 1) + std::string(64, '\1'),
        std::string("\x12\x01", 2) + le32(0x7fffffff) + std::string("\0", 1) + le32(0xffffffffu) + "abc",
        std::string("\x11\x01", 2) + le32(0x7fffffff) + std::string("\0", 1) + le32(0x7fffffff) + le32(3) + "abc",
        std::string("\x19\x01", 2) + le32(0x7fffffff) + std::string("\0", 1) + std::string("\x04\x00\x01\x00\x00\x00", 6),
        std::string("\x44\x01", 2) + le32(0x7fffffff) + std::string("\0", 1) + le32(1),
        std::string("\x1b\x06", 2) + le32(0) + le32(0x7fffffff) + le32(1) + "a",
        std::string("\x12\x00", 2) + le32(0xffffffffu) + "abc",
    };
    for (const std::string& bytes : inputs) {
        // The cap of 1 MiB per read is larger than any of the inputs, so here it is the end of the
        // data that cuts a read short and not the trickling.
        DataInputStreamSP in(new TrickleSource(bytes, 1 << 20));
        IO_ERR err;
        std::string message;
        EXPECT_TRUE(loadFrom(in, err, nullptr, &message).isNull());
        // The exact code matters: the data counts as ended, not as invalid, since a source of
        // unknown length can't disprove a count in advance.
        EXPECT_EQ(err, END_OF_STREAM) << message;
    }
}

// Random corruption never crashes: each mutant either reads as some constant, which then marshals
// again, or raises RuntimeException.
TEST(HostileInput, SeededRandomMutationsNeverCrash) {
    // The seed is fixed and the standard defines the output of mt19937, so the same encodings give
    // the same mutants on each run. Drawing with % keeps that property, whereas the standard
    // distributions may differ between libraries.
    std::mt19937 rng(20240611);
    // Several of these are the edges of a 32-bit count: 0x7fffffff is the largest signed value,
    // 0x80000000 turns negative when read as signed, and 0xffffffff becomes -1.
    const std::uint32_t extremes[] = {0, 1, 2, 0x7fffffffu, 0x80000000u, 0xffffffffu, 64, 1024, 8192};
    int decoded = 0, refused = 0;
    for (const auto& [name, original] : encodings()) {
        for (int round = 0; round < 1500; ++round) {
            std::string bytes = original;
            // One to four edits, applied one after another to the same copy.
            int edits = 1 + static_cast<int>(rng() % 4);
            // Erasing can empty the string, and `rng() % 0` would be undefined, so the loop ends
            // there.
            for (int e = 0; e < edits && !bytes.empty(); ++e) {
                std::size_t at = rng() % bytes.size();
                switch (rng() % 5) {
                    case 0: bytes[at] = static_cast<char>(rng()); break;
                    // Flips a single bit, which can turn a type, form or flag byte into a close
                    // neighbour.
                    case 1: bytes[at] ^= static_cast<char>(1u << (rng() % 8)); break;
                    case 2: {
                        std::uint32_t v = extremes[rng() % std::size(extremes)];
                        // Near the end fewer than four bytes are replaced but four are still
                        // written, so the string grows: at offset 8 of 10 bytes, two go and four
                        // come, making 12.
                        bytes.replace(at, std::min<std::size_t>(4, bytes.size() - at), le32(v));
                        break;
                    }
                    // Removes 1 to 3 bytes, clipped at the end of the string, and so shifts the
                    // fields that follow.
                    case 3: bytes.erase(at, 1 + rng() % 3); break;
                    default: bytes.insert(at, 1, static_cast<char>(rng())); break;
                }
            }
            std::unique_ptr<char[]> exact(new char[bytes.size() + 1]);
            std::memcpy(exact.get(), bytes.data(), bytes.size());
            try {
                ConstantSP value = Util::unmarshall(exact.get(), bytes.size());
                ++decoded;
                // The inner try keeps the two outcomes apart. Without it, a value that can't be
                // marshalled again would land in the outer catch and be counted as a refusal.
                try {
                    Util::marshall(value);
                } catch (const RuntimeException& e) {
                    ADD_FAILURE() << name << ": a read value does not marshal again: " << e.what();
                }
            } catch (const RuntimeException& e) {
                ++refused;
                // A refusal must also explain itself with a message that isn't empty.
                EXPECT_NE(std::string(e.what()), "") << name;
            }
        }
    }
    // Both outcomes must occur; if every mutant were refused, or every one read, half of the
    // checks above would never have run.
    EXPECT_GT(refused, 0);
    EXPECT_GT(decoded, 0);
}

}  // namespace
