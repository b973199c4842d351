/*
 * Fills the call table with one entry for each page method it serves, tying a full message name to
 * a small lambda that reads the arguments by position and calls one of six handler objects. When
 * the table dispatches a call, the wrapper made by the row's kind runs first, runs that lambda,
 * and then decides what, if anything, goes into the reply. The row kind therefore has to agree
 * with what the page side waits for under the same name. Registration runs once per table: names
 * are matched first come first served, so a second row with the same name would never be reached.
 */
#include "bridge/page_handlers.h"

#include <memory>

#include "bridge/lum_pipe.h"

namespace korvela {
namespace {

// The four kinds of rows: no result, a text, a number (booleans as 0 or 1), and
// the constant 1 that says the command was passed on.
class Rows {
 public:
  // Needed only while rows are being added: the stored lambdas capture the action and not this
  // object, so it can be a local that ends with the registration.
  explicit Rows(TPageCallTable& table) : table_(table) {}

  template <class Action>
  void None(const char* name, Action action) {
    // The reply stays unnamed and untouched, so this kind suits only methods whose result is
    // declared as None; a page that waits would find nothing written for it.
    table_.Add(name, [action](const PageArgs& args, TPageReply&) { action(args); });
  }
  template <class Action>
  void Text(const char* name, Action action) {
    // The action finishes before anything is written. If it throws, the reply is still unwritten
    // and the exception travels on to the caller of Dispatch.
    table_.Add(name,
               [action](const PageArgs& args, TPageReply& reply) { TLumPipe::SetResultAsString(reply, action(args)); });
  }
  template <class Action>
  void Number(const char* name, Action action) {
    table_.Add(name, [action](const PageArgs& args, TPageReply& reply) {
      // The cast brings bool and integer results to the one width the pipe call takes. A method
      // declared as Boolean still works through this row, because the page side turns any nonzero
      // number into true.
      TLumPipe::SetResultAsInteger(reply, static_cast<int32_t>(action(args)));
    });
  }
  template <class Action>
  void PassedOn(const char* name, Action action) {
    table_.Add(name, [action](const PageArgs& args, TPageReply& reply) {
      // The action comes first so that 1 is written only after it has returned normally. The 1
      // says nothing about the outcome, since whatever the action returns is dropped.
      action(args);
      TLumPipe::SetResultAsInteger(reply, 1);
    });
  }

 private:
  // A reference, so rows land in the caller's table and not in a copy.
  TPageCallTable& table_;
};

// A missing entry reads as 0, so a short list does not fail: with the single argument 5, a row
// reading Int(a, 0) and Int(a, 1) passes on 5 and 0.
int32_t Int(const PageArgs& args, size_t i) { return ArgAsInteger(args, i); }
std::string Str(const PageArgs& args, size_t i) { return ArgAsString(args, i); }

}  // namespace

void RegisterPageHandlers(TPageCallTable& table, const TPageModules& modules) {
  // The handlers live as long as the table's entries that hold them.
  const auto app = std::make_shared<TExtensionApplication>(modules);
  // Each lambda copies the shared pointer, which keeps the object alive after this function's
  // locals are gone. All rows of one page object share a single instance, so state it holds
  // carries over from one call to the next.
  const auto orders = std::make_shared<TExtensionPlayOrders>(modules);
  const auto histories = std::make_shared<TExtensionPlayHistories>(modules);
  const auto player = std::make_shared<TExtensionPlayer>(modules);
  const auto downOrders = std::make_shared<TExtensionDownOrders>(modules);
  const auto downHistories = std::make_shared<TExtensionDownHistories>(modules);
  Rows rows(table);
  using A = const PageArgs&;

  rows.Text("TExtensionJsApplication.GetAppUrls", [app](A) { return app->GetAppUrls(); });
  rows.Text("TExtensionJsApplication.GetAppKey", [app](A) { return app->GetAppKey(); });
  // Index 0 is the script's own first argument. The document address that the page side puts in
  // front of the list is no longer there when a handler runs.
  rows.None("TExtensionJsApplication.StartLogin", [app](A a) { app->StartLogin(Str(a, 0), Str(a, 1)); });
  rows.None("TExtensionJsApplication.StartLogout", [app](A) { app->StartLogout(); });
  rows.None("TExtensionJsApplication.RefreshMyInfo", [app](A) { app->RefreshMyInfo(); });
  rows.None("TExtensionJsApplication.AddCount", [app](A a) { app->AddCount(Int(a, 0), Str(a, 1), Str(a, 2)); });
  rows.Number("TExtensionJsApplication.GetUsed", [app](A a) { return app->GetUsed(Str(a, 0)) ? 1 : 0; });
  rows.Number("TExtensionJsApplication.SetUsed", [app](A a) { return app->SetUsed(Str(a, 0)) ? 1 : 0; });
  rows.Text("TExtensionJsApplication.GetSettings", [app](A a) { return app->GetSettings(Str(a, 0)); });
  // The access rule for service pages inspects argument 0 of this call as well, so the settings
  // text must stay in that position. For example, a key "GuestPort" is lowered to "guestport",
  // starts with "guest" and makes the rule say no.
  rows.Number("TExtensionJsApplication.SetSettings", [app](A a) { return app->SetSettings(Str(a, 0)) ? 1 : 0; });
  rows.Number("TExtensionJsApplication.GetState", [app](A a) { return app->GetState(Str(a, 0)); });
  rows.None("TExtensionJsApplication.Install", [app](A) { app->Install(); });
  rows.None("TExtensionJsApplication.Close", [app](A) { app->Close(); });
  rows.None("TExtensionJsApplication.Quit", [app](A) { app->Quit(); });
  rows.Text("TExtensionJsApplication.GetGuestAccess", [app](A) { return app->GetGuestAccess(); });
  rows.Number("TExtensionJsApplication.RenewGuestCode", [app](A) { return app->RenewGuestCode() ? 1 : 0; });
  rows.Number("TExtensionJsApplication.RemoveGuest", [app](A a) { return app->RemoveGuest(Int(a, 0)) ? 1 : 0; });

  rows.Number("TExtensionJsPlayOrders.GetCount", [orders](A) { return orders->GetCount(); });
  rows.Text("TExtensionJsPlayOrders.GetSongNos", [orders](A) { return orders->GetSongNos(); });
  rows.Text("TExtensionJsPlayOrders.GetData", [orders](A a) { return orders->GetData(Int(a, 0), Int(a, 1)); });
  rows.None("TExtensionJsPlayOrders.Add", [orders](A a) { orders->Add(Str(a, 0)); });
  rows.None("TExtensionJsPlayOrders.Delete", [orders](A a) { orders->Delete(Str(a, 0)); });
  rows.None("TExtensionJsPlayOrders.Clear", [orders](A) { orders->Clear(); });
  // Both arguments are integers, so swapping the two indexes would still compile; keep them in the
  // order the script passes them.
  rows.None("TExtensionJsPlayOrders.Move", [orders](A a) { orders->Move(Int(a, 0), Int(a, 1)); });
  rows.None("TExtensionJsPlayOrders.Jump", [orders](A a) { orders->Jump(Int(a, 0), Int(a, 1)); });
  rows.None("TExtensionJsPlayOrders.SetSequency", [orders](A a) { orders->SetSequency(Int(a, 0)); });
  rows.None("TExtensionJsPlayOrders.Start", [orders](A a) { orders->Start(Int(a, 0)); });

  rows.Number("TExtensionJsPlayHistories.GetCount", [histories](A) { return histories->GetCount(); });
  rows.Text("TExtensionJsPlayHistories.GetData", [histories](A a) { return histories->GetData(Int(a, 0), Int(a, 1)); });
  rows.None("TExtensionJsPlayHistories.Clear", [histories](A) { histories->Clear(); });

  rows.PassedOn("TExtensionJsPlayer.Replay", [player](A) { player->Replay(); });
  rows.PassedOn("TExtensionJsPlayer.PlayNext", [player](A) { player->PlayNext(); });
  rows.PassedOn("TExtensionJsPlayer.PlayPrevious", [player](A) { player->PlayPrevious(); });
  rows.PassedOn("TExtensionJsPlayer.TurnPlay", [player](A) { player->TurnPlay(); });
  rows.PassedOn("TExtensionJsPlayer.TurnSequency", [player](A) { player->TurnSequency(); });
  rows.PassedOn("TExtensionJsPlayer.TurnVoice", [player](A) { player->TurnVoice(); });
  rows.PassedOn("TExtensionJsPlayer.TurnMute", [player](A) { player->TurnMute(); });
  rows.PassedOn("TExtensionJsPlayer.VolumeAdd", [player](A) { player->VolumeAdd(); });
  rows.PassedOn("TExtensionJsPlayer.VolumeDec", [player](A) { player->VolumeDec(); });
  // Unlike VolumeAdd and VolumeDec above, this writes no reply. Changing the row kind requires the
  // same change to the method's declared result.
  rows.None("TExtensionJsPlayer.SetVolume", [player](A a) { player->SetVolume(Int(a, 0)); });
  rows.None("TExtensionJsPlayer.SetProgress", [player](A a) { player->SetProgress(Int(a, 0)); });
  rows.Number("TExtensionJsPlayer.SetSubVideo", [player](A a) { return player->SetSubVideo(ArgAsBoolean(a, 0)); });
  rows.Text("TExtensionJsPlayer.GetSoundCard", [player](A) { return player->GetSoundCard(); });
  rows.Text("TExtensionJsPlayer.GetCacheFolder", [player](A) { return player->GetCacheFolder(); });
  rows.PassedOn("TExtensionJsPlayer.SetSoundCard", [player](A a) { player->SetSoundCard(Str(a, 0)); });
  rows.PassedOn("TExtensionJsPlayer.SetMode", [player](A a) { player->SetMode(Int(a, 0)); });
  rows.None("TExtensionJsPlayer.StartIdle", [player](A) { player->StartIdle(); });
  rows.None("TExtensionJsPlayer.SetCaption", [player](A a) { player->SetCaption(Str(a, 0)); });
  rows.Number("TExtensionJsPlayer.SetTranspose", [player](A a) { return player->SetTranspose(Int(a, 0)) ? 1 : 0; });
  rows.Number("TExtensionJsPlayer.GetTranspose", [player](A) { return player->GetTranspose(); });
  rows.Number("TExtensionJsPlayer.SetTempo", [player](A a) { return player->SetTempo(Int(a, 0)) ? 1 : 0; });
  rows.Number("TExtensionJsPlayer.GetTempo", [player](A) { return player->GetTempo(); });
  rows.Number("TExtensionJsPlayer.SetMic", [player](A a) { return player->SetMic(ArgAsBoolean(a, 0)) ? 1 : 0; });
  rows.Number("TExtensionJsPlayer.GetMic", [player](A) { return player->GetMic(); });
  rows.Number("TExtensionJsPlayer.SetMicVolume", [player](A a) { return player->SetMicVolume(Int(a, 0)) ? 1 : 0; });
  // The text comes first and the number second, so the reader used for each index must follow the
  // declared parameter order.
  rows.Number("TExtensionJsPlayer.SetEcho", [player](A a) { return player->SetEcho(Str(a, 0), Int(a, 1)) ? 1 : 0; });
  rows.Number("TExtensionJsPlayer.SetMonitoring",
              [player](A a) { return player->SetMonitoring(ArgAsBoolean(a, 0)) ? 1 : 0; });
  rows.Number("TExtensionJsPlayer.SetInputDevice", [player](A a) { return player->SetInputDevice(Str(a, 0)) ? 1 : 0; });
  rows.Text("TExtensionJsPlayer.GetInputDevices", [player](A) { return player->GetInputDevices(); });
  rows.Text("TExtensionJsPlayer.GetMicSettings", [player](A) { return player->GetMicSettings(); });
  rows.Number("TExtensionJsPlayer.SetRecord", [player](A a) { return player->SetRecord(ArgAsBoolean(a, 0)) ? 1 : 0; });
  rows.Number("TExtensionJsPlayer.GetRecord", [player](A) { return player->GetRecord(); });
  rows.Number("TExtensionJsPlayer.SetRecordByDefault",
              [player](A a) { return player->SetRecordByDefault(ArgAsBoolean(a, 0)) ? 1 : 0; });
  // This name and those of the four other recording calls below also stand in the access rules,
  // compared exactly. A name changed in only one place would fall to the rules' catch-all row,
  // which admits service pages.
  rows.Text("TExtensionJsPlayer.GetRecordings", [player](A) { return player->GetRecordings(); });
  rows.Number("TExtensionJsPlayer.DeleteRecording",
              [player](A a) { return player->DeleteRecording(Str(a, 0)) ? 1 : 0; });
  rows.Number("TExtensionJsPlayer.PlayRecording", [player](A a) { return player->PlayRecording(Str(a, 0)) ? 1 : 0; });
  rows.Number("TExtensionJsPlayer.RevealRecording",
              [player](A a) { return player->RevealRecording(Str(a, 0)) ? 1 : 0; });
  rows.Number("TExtensionJsPlayer.CloseRecording", [player](A) { return player->CloseRecording() ? 1 : 0; });

  rows.Number("TExtensionJsDownOrders.GetCount", [downOrders](A) { return downOrders->GetCount(); });
  rows.Text("TExtensionJsDownOrders.GetData", [downOrders](A a) { return downOrders->GetData(Int(a, 0), Int(a, 1)); });
  rows.Number("TExtensionJsDownOrders.StartAll", [downOrders](A) { return downOrders->StartAll() ? 1 : 0; });
  rows.Number("TExtensionJsDownOrders.StopAll", [downOrders](A) { return downOrders->StopAll() ? 1 : 0; });
  rows.Number("TExtensionJsDownOrders.StartOrder",
              [downOrders](A a) { return downOrders->StartOrder(Str(a, 0)) ? 1 : 0; });
  rows.Number("TExtensionJsDownOrders.StopOrder",
              [downOrders](A a) { return downOrders->StopOrder(Str(a, 0)) ? 1 : 0; });
  rows.Number("TExtensionJsDownOrders.DeleteOrder",
              [downOrders](A a) { return downOrders->DeleteOrder(Str(a, 0)) ? 1 : 0; });

  // GetCount exists on four page objects; the class part of the message name keeps their rows
  // apart.
  rows.Number("TExtensionJsDownHistories.GetCount", [downHistories](A) { return downHistories->GetCount(); });
  rows.Text("TExtensionJsDownHistories.GetData",
            [downHistories](A a) { return downHistories->GetData(Int(a, 0), Int(a, 1)); });
}

}  // namespace korvela
