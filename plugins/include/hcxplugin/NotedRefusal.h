// A refusal whose established text names neither the table nor the row it refuses: the note does.
// The Python binding raises the message unchanged and shows the note under it.
#pragma once

#include <string>
#include <utility>

#include "hcx/Exceptions.h"

namespace hcxplugin {

class NotedRefusal : public hcx::RuntimeException {
public:
    NotedRefusal(const std::string& message, std::string note)
        : hcx::RuntimeException(message), note_(hcx::Util::nulShown(std::move(note))) {}
    const std::string& note() const { return note_; }

private:
    std::string note_;
};

}  // namespace hcxplugin
