// libFuzzer target: the host's decoding of received datagrams.
#include <cstddef>
#include <cstdint>

#include "host_command.h"  // app/clipwell
#include "player/media_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto command = korvela::clipwell::DecodeHostCommand(data, size)) {
    // What decodes must encode back to a datagram that decodes the same.
    auto again = korvela::EncodeMediaRecord(command->Name, command->Text);
    if (!again) __builtin_trap();
    auto round = korvela::clipwell::DecodeHostCommand(again->data(), again->size());
    if (!round || round->Text != command->Text || round->Number != command->Number) __builtin_trap();
  }
  return 0;
}
