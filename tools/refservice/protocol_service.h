#pragma once

#include <httplib.h>

#include <filesystem>

namespace korvela::refservice {

// The protocol side of the reference service:
//   POST /telnet        VER, CMD, PARAMS form fields; answers every client command,
//                       keeps the "PHPSESSID" session cookie
//   GET  /telnet        the endpoint check
//   GET  /detect        the diagnosis answer
//   GET  /speedtest/<name>.bin
//   POST /control/fail     cmd (or "*", "CHECK", "DETECT"), mode = none | status |
//                          stall | slow | cut | garbage | error | offline, ms, code, times
//   POST /control/answer   cmd, body: a fixed answer for a command
//   POST /control/detect   status: the diagnosis Status
//   POST /control/reset    forget failures, answers and received requests
//   GET  /control/requests the commands received, oldest first, as a JSON array
//                          (checks as "CHECK", diagnosis calls as "DETECT")
// The configuration's catalogue address is the catalogue of catalogue_service.h.
// Users come from "users.json" in the root folder when present. A song's address
// answer (rights code and rate, file address, voice channel, advertisement) is the
// plain one (rights code 1, no fixed rate, "/songs/<number>.mp4", voice channel
// 1) unless "songaddr.json" in the root folder has an entry for the song number,
// an object whose members replace the answer's ("FileUrl" may be a path of this
// service) and whose "DelayMs" holds the answer back; read at each request.
void RegisterProtocol(httplib::Server& server, const std::filesystem::path& root);

}  // namespace korvela::refservice
