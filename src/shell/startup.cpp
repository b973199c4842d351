#include "shell/startup.h"

#include <gtk/gtk.h>

#include <memory>

#include "bridge/page_handlers.h"
#include "bridge/ui_application.h"
#include "cache/down_data.h"
#include "platform/debug_log.h"
#include "platform/folders.h"
#include "platform/single_instance.h"
#include "platform/startup_trace.h"
#include "platform/x11_input_idle.h"
#include "shell/browser_context.h"
#include "guests/guest_server.h"
#include "voice/recordings.h"
#include "voice/voice.h"
#include "shell/gdk_screen_backend.h"
#include "shell/guest_link.h"
#include "shell/main_form.h"
#include "shell/page_event_links.h"
#include "shell/recording_links.h"
#include "shell/pending_update.h"
#include "shell/splash_form.h"
#include "shell/sub_video_form.h"
#include "shell/video_surface.h"
#include "player/media_host_process.h"
#include "player/play_data.h"
#include "queue/play_database_move.h"
#include "cache/down_tester.h"
#include "player/lum_screen.h"
#include "player/second_screen.h"
#include "service/telnet_data.h"
#include "state/main_data.h"
#include "state/run_infos.h"

namespace korvela {
namespace {

// The program still plays, but the user must know that what they queue now is gone
// with the window (the folder is named in the debug log).
void TellDataNotKept() {
  DebugLog("Error.Startup: the user's data folder " + UserDataFolder().string() + " cannot be written");
  TKxMessage message;
  message.Text = "无法保存已点和已唱歌曲：用户数据文件夹不可写。";
  message.CanClose = true;
  TUIApplication::ShowMessage(message);
}

}  // namespace

int RunKorvela(int argc, char** argv) {
  TraceStartup("Begin");
  // The video window, pointer barriers, idle time and monitor layout are X11: on
  // a Wayland session the program runs through XWayland unless GDK_BACKEND says otherwise.
  if (g_getenv("GDK_BACKEND") == nullptr) gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  TraceStartup("Gtk");
  const std::filesystem::path folder = ProgramFolder();
  TBrowserContext browser(folder, folder / "webext");
  TraceStartup("BrowserContext");

  TSingleInstance instance(ProgramFile());
  if (instance.CheckRunOnce([] {
        if (TMainForm* main = MainForm()) main->Present();
      }))
    return 0;
  if (CheckPendingUpdate(folder, ProgramFile())) return 0;
  // Before anything opens it: earlier versions kept the queue beside the program.
  MoveProgramFolderPlayDatabase();
  const bool dataKept = UserDataFolderWritable();
  TraceStartup("SingleInstance");

  g_set_application_name("Korvela");
  // The icon lies in the program folder's share/icons, whatever the install prefix.
  gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), (folder / "share" / "icons").c_str());
  gtk_window_set_default_icon_name("korvela");
  BrowserEngineInfo engine = GetBrowserEngineInfo();
  engine.Version = BrowserEngineVersion();
  SetBrowserEngineInfo(engine);

  // Created in this order; each later one uses the earlier ones.
  MainDataParts parts;
  // The screen object belongs to the application state; the rest reach it as LumScreen().
  auto screen = std::make_unique<TLumScreen>(std::make_unique<TGdkScreenBackend>(gdk_display_get_default()));
  TLumScreen& lumScreen = *screen;
  parts.screen = std::move(screen);
  parts.tester = std::make_unique<TDownTester>();
  auto mainData = std::make_unique<TMainDataDM>(std::move(parts));
  TraceStartup("MainData");
  // The session's idle time, for the status report (and the player's idle viewer).
  const std::shared_ptr<IInputIdle> inputIdle = NewX11InputIdle();
  TTelnetParts telnetParts;
  telnetParts.inputIdle = inputIdle;
  auto telnetData = std::make_unique<TTelnetDataDM>(std::move(telnetParts));
  TraceStartup("TelnetData");
  // Only the program's pages and the service's pages may use the page objects.
  browser.SetServiceAddresses(telnetData->ServiceAddresses());
  telnetData->AppUrlsChanged = [&browser, &telnetData] { browser.SetServiceAddresses(telnetData->ServiceAddresses()); };
  TPlayerParts playerParts;
  playerParts.inputIdle = inputIdle;
  auto playData = std::make_unique<TPlayDataDM>(*mainData, *telnetData, std::move(playerParts));
  TraceStartup("PlayData");
  auto downData = std::make_unique<TDownDataDM>();
  // The video shows in the second-screen window while that is shown.
  std::unique_ptr<TVideoSurface> video;
  playData->SetSecondScreen(
      std::make_unique<TSecondScreen>(lumScreen, SubVideoFactory(browser, [&video] { return video.get(); })));
  TraceStartup("SecondScreen");
  auto mainForm = std::make_unique<TMainForm>(browser);
  std::unique_ptr<TGuestServer> guests = MakeGuestServer(*mainData, *telnetData, *playData);
  TraceStartup("GuestServer");
  // The singer's microphone: off until the user turns it on.
  auto voice = std::make_unique<TVoice>();
  TraceStartup("Voice");
  // The user's recordings, watched for new ones as they are made.
  auto recordings = std::make_unique<TRecordings>();
  LinkPageEvents(*mainData, *telnetData, *playData, guests.get(), voice.get());
  LinkRecordingEvents(*recordings, playData->Player(), voice.get());
  RegisterPageHandlers(mainForm->PageCalls(),
                       {*mainData, *telnetData, *playData, *downData, guests.get(), voice.get(), recordings.get()});
  mainForm->OnShortcut = [&voice](const std::string& name) {
    if (name == "ShortcutMic") voice->TurnMic();
  };
  mainForm->AfterCreate = [&playData] { playData->OpenSubVideo(); };
  // The first page of the program that finishes loading starts the connection and
  // gives the player its start settings; every later load (another page, a frame,
  // a reload) is only told what the player is, so the user's volume, mute and
  // vocal choice stay. The second screen opened with the window, before the page
  // could hear of it.
  mainForm->AfterPageLoaded = [&telnetData, &playData, dataKept, started = false]() mutable {
    if (!started) {
      started = true;
      if (!dataKept) TellDataNotKept();
      telnetData->Start();
      playData->Player().Initialize();
    } else {
      playData->Player().RetellState();
    }
    playData->RetellProjection();
  };
  mainForm->OnClosed = [&telnetData, &mainForm] {
    telnetData->Stop();
    if (!mainForm->ForcedExit()) telnetData->DoLogOut(true);
    gtk_main_quit();
  };
  mainForm->CreateMainWindow();
  TraceStartup("MainWindow");
  // The video goes into a window over the page's video element; the media host
  // draws there and is started again whenever it ends.
  video = std::make_unique<TVideoSurface>(mainForm->View());
  mainForm->OnVideoRectChanged = [&video](const TVideoRect& rect) { video->SetPageRect(rect); };
  video->SetPageRect(mainForm->VideoRect());
  // The TV shows its own page (how phones join) while no song is open.
  TInetPlayer& player = playData->Player();
  player.OnStateChanged = [toPage = std::move(player.OnStateChanged), &video](int32_t state) {
    if (toPage) toPage(state);
    // psFetching only says a download started; the state itself stays what it was.
    if (video && state != psFetching) video->SetSongOpen(state != psClosed);
  };
  video->SetSongOpen(player.State() != psClosed);
  // The second screen may have opened with the main window, before the video existed.
  if (auto* subVideo = dynamic_cast<TSubVideoForm*>(playData->SecondScreen()->SubVideoForm())) subVideo->TakeVideo();
  TMediaHostProcess mediaHost;
  mediaHost.StartKept(TMediaHostProcess::DefaultProgram(), video->WindowId());
  // A host that stops taking commands is ended; its keeper starts a new one.
  player.OnHostUnresponsive = [&mediaHost] { mediaHost.Kill(); };
  TraceStartup("MediaHost");
  TSplashForm::Show(browser);
  TraceStartup("Splash");

  gtk_main();
  player.OnHostUnresponsive = nullptr;
  mediaHost.Stop();  // before the window it draws into goes
  mainForm->OnVideoRectChanged = nullptr;
  playData->SetSecondScreen(nullptr);  // its window hands the video back first
  video.reset();
  mainForm.reset();
  voice.reset();  // the page that showed it is gone
  playData->Player().OnRecordingFileChanged = nullptr;
  recordings.reset();
  downData.reset();
  playData.reset();
  mainData->OnGuestSettingsChanged = nullptr;
  guests.reset();      // after the queue it follows, before the service its catalogue comes from
  telnetData.reset();  // waits for the log-out still on the wire
  mainData.reset();
  return 0;
}

}  // namespace korvela
