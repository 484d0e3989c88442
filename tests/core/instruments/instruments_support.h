#pragma once
// Shared by the instruments' tests: a fresh data folder and a fixed clock per test.

#include "core/base/clock.h"
#include "core/base/culture.h"
#include "core/base/time.h"
#include "core/engine/engine.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace Tarrow::Test {

inline Core::Time::Instant At(std::string_view iso) {
    return *Core::Time::ParseIso(iso);
}

class InstrumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::make_unique<DataHome>();
        Now("2026-12-21T21:30:00");
    }
    void TearDown() override {
        Core::Culture::SetCurrent(culture_);
        Core::Clock::Reset();
        home_.reset();
    }
    // A culture that writes decimal commas and a dot between hours and minutes.
    static void UseCommaCulture() {
        Core::Culture c;
        c.DecimalSeparator = ",";
        c.GroupSeparator = ".";
        c.TimeSeparator = ".";
        Core::Culture::SetCurrent(c);
    }
    void Now(std::string_view iso, std::chrono::seconds localOffset = std::chrono::seconds(0)) {
        Core::Clock::SetFixed(At(iso), localOffset);
    }
    std::string DataFolder() const { return home_->Data(); }
    std::string DataFile(std::string_view name) const { return home_->Data() + "/" + std::string(name); }

private:
    std::unique_ptr<DataHome> home_;
    Core::Culture culture_ = Core::Culture::Current();
};

}  // namespace Tarrow::Test
