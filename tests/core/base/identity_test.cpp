/*
 * Checks how an identity is built from machine id files and a user number, and how the source
 * behind Identity::Machine can be swapped. The first test uses files in a temporary folder; the
 * second changes state shared by the process and puts it back.
 */
#include "core/base/identity.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Tarrow::Core;
using Tarrow::Test::TempDir;
using Tarrow::Test::WriteFile;

TEST(Identity, FirstMachineIdFileThatIsNotBlank) {
    TempDir dir;
    WriteFile(dir / "id", "  4c2d9f0e8b7a41c3a5f60718293a4b5c\n");
    WriteFile(dir / "blank", " \n");
    WriteFile(dir / "other", "ffff\n");
    EXPECT_EQ(Identity::FromFiles({dir / "id", dir / "other"}, 1000),
              "4c2d9f0e8b7a41c3a5f60718293a4b5c:1000");
    EXPECT_EQ(Identity::FromFiles({dir / "missing", dir / "other"}, 0), "ffff:0");
    // 4294967295 is the largest 32-bit unsigned value, so the user number must not be printed as
    // -1.
    EXPECT_EQ(Identity::FromFiles({dir / "blank", dir / "other"}, 4294967295u), "ffff:4294967295");
    EXPECT_NE(Identity::FromFiles({dir / "id"}, 1000), Identity::FromFiles({dir / "id"}, 1001))
        << "another user of the same machine is another identity";
    EXPECT_THROW(Identity::FromFiles({dir / "missing", dir / "blank", dir.Path()}, 1000), std::runtime_error);
}

TEST(Identity, StableAndReplaceable) {
    const std::string own = Identity::Machine();
    EXPECT_FALSE(own.empty());
    EXPECT_EQ(Identity::Machine(), own);

    // SetSource hands back the source it replaces; without restoring it, later callers in this
    // process would still get "test-identity".
    const auto previous = Identity::SetSource([] { return std::string("test-identity"); });
    EXPECT_EQ(Identity::Machine(), "test-identity");
    Identity::SetSource(previous);
    EXPECT_EQ(Identity::Machine(), own);
}
