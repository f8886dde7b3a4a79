#pragma once

#include <string>

// Seam for the tests only: forgets the loaded provider and takes the next one
// from path instead of the file beside the program (empty: beside it again).
void SetSecurityProviderForTesting(const std::string& path);
