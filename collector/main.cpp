#include "collector/run/collection_run.h"

// The collector takes no arguments; whatever is passed is ignored.
int main() {
    return RunCollection();
}
