/*
 * Holds an X server for as long as the OwnDisplay lives; Problem passes on its error when it did
 * not start.
 */
#include "cpp_api_fixture.h"
#include "support/x_server_posix.h"

namespace cppapitest {

struct OwnDisplay::State {
  testsupport::XServer server;
};

OwnDisplay::OwnDisplay() : state_(new State) {}
OwnDisplay::~OwnDisplay() { delete state_; }
std::string OwnDisplay::Problem() const {
  return state_->server.Started() ? "" : "no Xvfb: " + state_->server.Error();
}

}  // namespace cppapitest
