/*
 * Needs no server, so the state stays null and Problem always answers empty.
 */
#include "cpp_api_fixture.h"

namespace cppapitest {

struct OwnDisplay::State {};

OwnDisplay::OwnDisplay() : state_(nullptr) {}
OwnDisplay::~OwnDisplay() = default;
std::string OwnDisplay::Problem() const { return ""; }

}  // namespace cppapitest
