// Shared set-up for the document engine's tests: the engine with the test font, a context, and a
// log sink that records every message so a test can demand silence or an exact count.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/engine/rml.h"

namespace velto_ui_test {

inline const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Rml::Log::SetSink([this](Rml::Log::Type t, const std::string& m) {
            if (t <= Rml::Log::LT_WARNING)
                messages.push_back(m);
        });
        Rml::Initialise();
        ASSERT_TRUE(Rml::LoadFontFace(kFontPath));
        context = Rml::CreateContext("test", {800, 600});
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        Rml::Shutdown();
        Rml::Log::SetSink(nullptr);
        if (!allow_messages) {
            EXPECT_TRUE(messages.empty())
                << "unexpected log message: " << (messages.empty() ? "" : messages.front());
        }
    }
    // A shown document made from markup (an optional <style> block, then elements).
    Rml::ElementDocument* Load(const std::string& rml) {
        Rml::ElementDocument* doc = context->LoadDocumentFromMemory(rml);
        doc->Show();
        context->Update();
        return doc;
    }

    Rml::Context* context = nullptr;
    std::vector<std::string> messages;
    bool allow_messages = false;
};

} // namespace velto_ui_test
