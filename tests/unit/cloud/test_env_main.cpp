// Every test of this program runs with a temporary HOME.
#include "test_env.h"

static const auto kHomeEnv = ::testing::AddGlobalTestEnvironment(new quillark::testing::TemporaryHome);
