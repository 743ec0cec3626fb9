#include "TestHost.h"

namespace test_host {

bool UnderWine() { return false; }

}  // namespace test_host
