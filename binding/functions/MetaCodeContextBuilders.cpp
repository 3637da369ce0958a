// The expression builders of MetaCodeContextImpl: each works on the connection the context
// captured at creation and returns the wrapped engine constant, normally a MetaCode.
#include <string>
#include <vector>

#include "converter/Converter.h"
#include "errors/BindExceptions.h"
#include "functions/CorvaneFunctionDef.h"
#include "hcx/MetaCode.h"
#include "hcx/StringScalar.h"
#include "hcx/TableJoiner.h"
#include "session/SessionClasses.h"

namespace pybind_halcyra {

namespace {

// The process-wide table-joiner factory, made at load and never replaced.
const hcx::SmartPointer<hcx::TableJoinerFactory> tableJoinerFactory(new hcx::TableJoinerFactoryImp());

// The smart pointer takes ownership of the new String at once, so callers can put the result
// straight into an argument list.
hcx::ConstantSP stringConstant(const std::string& text) { return hcx::ConstantSP(new hcx::String(text)); }

// A borrowed pointer: the builders pass it to one engine operator and don't store it.
hcx::Heap* heapOf(MetaCodeContext& context) { return context.getConnection().getHeap(); }

// Wraps what an engine operator returned. A null result becomes the void constant, so Python gets
// a wrapper that holds a value.
py::object wrapResult(const hcx::ConstantSP& value) {
    return CorvaneConstant::wrap(value.isNull() ? converter::Converter::getVoid() : value);
}

// For builders that assemble the code themselves: `code` becomes the content of a new MetaCode,
// whereas wrapResult passes on what an operator has already built.
py::object metaCodeOver(const hcx::ConstantSP& code) { return CorvaneConstant::wrap(new hcx::MetaCode(code)); }

// The code held by a MetaCode argument of casewhen; anything else is refused before the engine
// would read a code that is not there.
hcx::ConstantSP codeOfMetaCode(const py::handle& item, const char* role) {
    // `role` completes the message: "condition" gives "the condition is not one". The same text
    // serves all three refusals below.
    const std::string refusal = std::string("casewhen expects MetaCode objects; the ") + role + " is not one.";
    if (!py::isinstance<CorvaneConstant>(item)) throw BindProgrammingException(refusal);
    const auto& wrapper = item.cast<const CorvaneConstant&>();
    // An empty wrapper passes the type test above, so this must come before getConstant() is
    // dereferenced.
    if (!wrapper.holdsConstant()) throw BindProgrammingException(refusal);
    // The cast gives null for a constant of another kind, such as a plain number, which the next
    // line refuses.
    const auto* metaCode = dynamic_cast<const hcx::MetaCode*>(wrapper.getConstant().get());
    if (metaCode == nullptr) throw BindProgrammingException(refusal);
    return metaCode->getCode();
}

// Makes sure the session knows the name, then parses the name as an expression. The guard lives
// until the function returns, so the session is still held while the parser runs on the
// connection's heap.
py::object var(MetaCodeContext& self, const std::string& name) {
    SessionGuard guard = self.getConnection().getSessionGuard();
    if (guard.isNull()) throw BindProgrammingException("Invalid Connection.");
    hcx::Session* session = guard.get();
    // Only a missing name is uploaded; a variable that already exists keeps its value.
    if (!session->getHeap()->contains(name)) {
        // A name the session does not hold yet becomes a session variable with a void value.
        if (!session->upload({name}, {converter::Converter::getVoid()})) {
            // upload reports failure by its return value, so the session's last error text is
            // turned into an exception here.
            throw hcx::RuntimeException(session->getLastErrorMessage());
        }
    }
    std::vector<hcx::ConstantSP> arguments{stringConstant(name)};
    return wrapResult(hcx::OperatorImp::parseExpression(heapOf(self), arguments));
}

// Builds a column reference from either one argument or four, depending on whether a qualifier is
// given.
py::object col(MetaCodeContext& self, const std::string& name, const py::object& qualifier) {
    std::vector<hcx::ConstantSP> arguments{stringConstant(name)};
    if (!qualifier.is_none()) {
        const hcx::ConstantSP voidValue = converter::Converter::getVoid();
        // The operator reads its arguments by position and the qualifier is the fourth, so two
        // voids fill the places between. For example, name "price" with qualifier "t" sends
        // "price", void, void, "t"; without a qualifier only "price" is sent.
        arguments.push_back(voidValue);
        arguments.push_back(voidValue);
        arguments.push_back(stringConstant(qualifier.cast<std::string>()));
    }
    return wrapResult(hcx::OperatorImp::sqlCol(heapOf(self), arguments));
}

// Both arguments go through the general conversion, and their order matters: the code first, the
// alias second.
py::object colAlias(MetaCodeContext& self, const py::object& code, const py::object& alias) {
    hcx::ConstantSP first = converter::Converter::toConstant(code);
    hcx::ConstantSP second = converter::Converter::toConstant(alias);
    std::vector<hcx::ConstantSP> arguments{first, second};
    return wrapResult(hcx::OperatorImp::sqlColAlias(heapOf(self), arguments));
}

// Needs nothing from the context: the converted value itself becomes the code, with no parsing and
// no engine operator, so a text stays a text.
py::object constant(MetaCodeContext&, const py::object& value) {
    return metaCodeOver(converter::Converter::toConstant(value));
}

// Unlike var, this neither borrows the session nor defines missing names; it hands the converted
// value straight to the parser.
py::object parse(MetaCodeContext& self, const py::object& value) {
    std::vector<hcx::ConstantSP> arguments{converter::Converter::toConstant(value)};
    return wrapResult(hcx::OperatorImp::parseExpression(heapOf(self), arguments));
}

py::object call(MetaCodeContext& self, const py::object& func, const py::args& args) {
    const auto& function = func.cast<const CorvaneFunctionDef&>();
    // The function definition goes first and the call's arguments follow in order: call(f, 1, 2)
    // sends f, 1, 2.
    std::vector<hcx::ConstantSP> arguments{function.requireDefinition()};
    for (py::handle item : args) arguments.push_back(converter::Converter::toConstant(item));
    return wrapResult(hcx::OperatorImp::makeCall(heapOf(self), arguments));
}

py::object tablejoiner(MetaCodeContext& self, const std::string& name, const py::args& args) {
    std::vector<hcx::ConstantSP> arguments;
    arguments.reserve(args.size());
    // Conversion comes before the session is borrowed, so an argument that can't be converted
    // raises without touching the connection.
    for (py::handle item : args) arguments.push_back(converter::Converter::toConstant(item));
    hcx::FunctionDef* function = nullptr;
    {
        SessionGuard guard = self.getConnection().getSessionGuard();
        if (guard.isNull()) throw BindProgrammingException("Invalid Connection.");
        function = guard.get()->findFunctionDef(name);
    }
    return metaCodeOver(tableJoinerFactory->construct(name, function, arguments));
}

// Pairs conditions and values by position: conditions a, b with values x, y and default z give x
// for a, y for b and z otherwise. The context is not used.
py::object casewhen(MetaCodeContext&, const py::list& conditions, const py::list& values, const py::object& otherwise) {
    // Checked before any element is read, so unequal lists are reported by their sizes. Two empty
    // lists pass.
    if (conditions.size() != values.size()) {
        throw BindProgrammingException("casewhen expects as many values as conditions, got " +
                                       std::to_string(conditions.size()) + " conditions and " +
                                       std::to_string(values.size()) + " values.");
    }
    std::vector<hcx::ConstantSP> conditionCodes;
    std::vector<hcx::ConstantSP> valueCodes;
    conditionCodes.reserve(conditions.size());
    valueCodes.reserve(values.size());
    // Elements are unwrapped to their inner codes, conditions first, then values, then the
    // default. The first bad one in that order stops the build, and the message names its role but
    // not its position.
    for (py::handle item : conditions) conditionCodes.push_back(codeOfMetaCode(item, "condition"));
    for (py::handle item : values) valueCodes.push_back(codeOfMetaCode(item, "value"));
    hcx::ConstantSP defaultCode = codeOfMetaCode(otherwise, "default");
    // The CaseWhen holds bare codes, so the result is a single MetaCode around the whole
    // expression rather than MetaCodes nested in it.
    return metaCodeOver(new hcx::CaseWhen(conditionCodes, valueCodes, defaultCode));
}

}  // namespace

void registerMetaCodeContextBuilders(MetaCodeContextClass& cls) {
    cls.def("var", &var);
    // The qualifier is keyword-only: passing it as a second positional argument raises a
    // TypeError.
    cls.def("col", &col, py::arg("name"), py::kw_only(), py::arg("qualifier") = py::none());
    cls.def("col_alias", &colAlias);
    // The Python name is `const`, which is a reserved word in C++, so the function behind it is
    // called `constant`.
    cls.def("const", &constant);
    cls.def("parse", &parse);
    cls.def("call", &call);
    cls.def("tablejoiner", &tablejoiner);
    cls.def("casewhen", &casewhen);
}

}  // namespace pybind_halcyra
