// Connections to an engine server. The stand-in serves loopback only: the server is an engine
// session in this process, logged in as the connecting user, owned by the connection's handle.
// Everything that crosses between the two sides goes through the marshal codec, as it would over
// a socket, so values that can't travel (handles, Python functions) are refused on the way.
#pragma once

#include <vector>

#include "hcx/Constant.h"

namespace hcx {

class Heap;

namespace OperatorImp {

// args = [STRING host, INT port, STRING user, STRING password]. The host must be "localhost",
// "127.0.0.1" or "::1" and the port in 1..65535, else RuntimeException "Couldn't connect to
// host:port"; a wrong user or password raises the login error. Returns a HANDLE (kind 3) that
// owns the server session; the session goes with the last copy of the handle.
ConstantSP xdb(Heap* heap, std::vector<ConstantSP>& args);

// args = [handle, STRING script]: runs the script on the server.
// args = [handle, function, arguments...]: calls the function on the server, found there by its
// name (a definition text is rebuilt there). The result comes back to the caller's session.
// Calls on one handle run one at a time.
ConstantSP remoteRun(Heap* heap, std::vector<ConstantSP>& args);

}  // namespace OperatorImp
}  // namespace hcx
