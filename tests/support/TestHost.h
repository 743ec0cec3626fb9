// What a test may need to know of the system it runs on: whether it runs
// under Wine, so that it can name the Wine difference it tolerates.
#pragma once

namespace test_host {

// True under Wine (its ntdll names its version); false natively.
bool UnderWine();

}  // namespace test_host
