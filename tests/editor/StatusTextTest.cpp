/*
 * Builds each status message from sample values and compares it with the complete sentence the
 * user should read, so a change of wording, number or punctuation shows up here.
 */
#include "editor/StatusText.h"

#include <gtest/gtest.h>

TEST(StatusText, EveryText) {
    using namespace StatusText;
    const QString in = QStringLiteral("Input"), out = QStringLiteral("Output");
    // The rows pin the plural rules too: restoredAll() says "channel" for 1 but "channels" for 0
    // and 12, while restoredSome() keeps the singular even before a list such as 1, 2, 3.
    const std::pair<QString, const char*> cases[] = {
        {renamed(in, 3, QStringLiteral("Vox")), "Input 3 renamed to \"Vox\"."},
        {renameFailed(out, 12, -50), "Could not rename Output 12 (error -50)."},
        {renameFailed(out, 1, 2003332927), "Could not rename Output 1 (error 2003332927)."},
        {restored(in, 1, QStringLiteral("Mic 1")), "Input 1 restored to the original label \"Mic 1\"."},
        {originalUnknown(out, 2),
         "Output 2: the original label isn't known (it was renamed before this app saw "
         "it). Type the label you want."},
        {nothingSelected(), "Select one or more channels first, then click Restore Original Names."},
        {restoredAll(1), "Restored the original labels for 1 channel."},
        {restoredAll(0), "Restored the original labels for 0 channels."},
        {restoredAll(12), "Restored the original labels for 12 channels."},
        {restoredSome(2, 3, {5}), "Restored 2 of 3. Original label unknown for channel 5."},
        {restoredSome(0, 3, {1, 2, 3}), "Restored 0 of 3. Original label unknown for channel 1, 2, 3."},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(text, QString::fromUtf8(expected));
}
