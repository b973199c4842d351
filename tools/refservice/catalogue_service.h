#pragma once

#include <httplib.h>

#include <filesystem>

namespace korvela::refservice {

// The song catalogue that the program's pages search. The pages fetch it from their
// own origin (local://...), so every answer allows any origin and preflights
// (OPTIONS) are answered. The songs are "catalogue.json" of the root folder (read at
// each request), or a small built-in list.
//   GET /catalogue.json   the whole catalogue as stored: {"Songs":[...]}
//   GET /catalogue        q, by = all | title | singer | initials (default all),
//                         lang, singer, sort = popular | new | title (default popular),
//                         page (from 1, default 1), size (default 20, held to 1..100)
//       -> {"Total":n,"Page":p,"PageSize":s,"Songs":[{"SongNumber","SongName","Singer",
//           "Initials","Language","Popularity","AddedOn","Seconds"}...]}
//       q matches without regard to case: by title a part of SongName, by singer a
//       part of Singer, by initials the start of Initials or SingerInitials; all: any
//       of them. lang is a language code, singer a whole singer name. popular: most
//       popular first; new: latest AddedOn first; title: by Initials, then SongName;
//       ties by SongNumber. A page past the end has no songs and the right Total.
//   GET /catalogue/singers    lang, q (a part of the name or the start of its initials)
//       -> {"Singers":[{"Name","Initials","Language","Songs":n}...]}, the singers whose
//          songs are the most popular together first
//   GET /catalogue/languages  -> {"Languages":[{"Code","Songs":n}...]}, most songs first
// A malformed page or size, or an unknown by or sort, is status 400 with {"Error":"..."}.
void RegisterCatalogue(httplib::Server& server, const std::filesystem::path& root);

}  // namespace korvela::refservice
