/*
 * Turns a run's outcome into the text and caption of a closing box, or into nullopt when no box is
 * to be shown.
 */
#include "WindowTexts.h"

namespace {

const char kCaption[] = "どうでもいいけど";

} // namespace

std::optional<WindowMessage> windowMessage(const BatchOutcome &outcome)
{
    switch (outcome.kind) {
    case BatchOutcome::Written:
        return WindowMessage{.text = outcome.started + " - " + outcome.ended, .caption = kCaption};
    case BatchOutcome::NoFolderFree:
        return WindowMessage{.text = "とりあえず作りすぎた無駄フォルダ削除してくれ", .caption = kCaption};
    case BatchOutcome::NotEnoughRoom:
    case BatchOutcome::StoppedByReserve: // the refusal's box, with the room there is now
        // A count of 500 with 300 megabytes free gives the text "2MBX500枚なんて無茶だ、やめろ" under the
        // caption "ハードディスクの残300MB".
        return WindowMessage{.text = "2MBX" + std::to_string(outcome.count) + "枚なんて無茶だ、やめろ",
                             .caption = "ハードディスクの残" + std::to_string(outcome.freeMegabytes) + "MB"};
    case BatchOutcome::Failed:
    case BatchOutcome::DriveLies:
        return WindowMessage{.box = WindowMessage::Error, .text = outcome.reason};
    case BatchOutcome::Interrupted:
        break;
    }
    return std::nullopt;
}
