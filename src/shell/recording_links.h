#pragma once

namespace korvela {

class TInetPlayer;
class TRecordings;
class TVoice;

// The recordings' connections to the main page: a change of the folder's list
// becomes RecordingsUI.Update, and the recording the player opens or ends becomes
// RecordingsUI.SetPlaying with its file name.
void LinkRecordingEvents(TRecordings& recordings, TInetPlayer& player, TVoice* voice);

}  // namespace korvela
