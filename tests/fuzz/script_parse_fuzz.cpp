// libFuzzer target over the script front end. Any text must either parse or raise ScriptError;
// a tree that parses must print to text that parses back to the same tree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hcx/script/AstPrinter.h"
#include "hcx/script/Parser.h"
#include "hcx/script/ScriptError.h"
#include "script_parse/AstDump.h"

using namespace hcx::script;

namespace {

void checkRoundTrip(std::string_view text, bool asExpression) {
    NodePtr tree;
    try {
        tree = asExpression ? parseExpression(text) : parseScript(text);
    } catch (const ScriptError&) {
        return;
    }
    std::string printed = toScript(*tree);
    NodePtr again;
    try {
        again = asExpression ? parseExpression(printed) : parseScript(printed);
    } catch (const ScriptError& e) {
        // The printer parenthesises operands the source left bare, so a tree near the parser's nesting
        // limit can print to text beyond it: that is the limit, not a wrong print.
        if (std::string_view(e.what()).find("nesting too deep") != std::string_view::npos) return;
        std::fprintf(stderr, "printed text does not parse back\ntext: %s\nerror: %s\n", printed.c_str(), e.what());
        std::abort();
    }
    std::string before = testing::dumpTree(tree.get()), after = testing::dumpTree(again.get());
    if (before != after) {
        std::fprintf(stderr, "round trip changed the tree\nprinted: %s\nbefore: %s\nafter:  %s\n", printed.c_str(),
                     before.c_str(), after.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    checkRoundTrip(text, false);
    checkRoundTrip(text, true);
    return 0;
}
