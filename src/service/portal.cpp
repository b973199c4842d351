/*
 * Sends form requests and reachability checks to one endpoint and keeps its session, last
 * measurement and error count. A request copies the shared session and cancel under the mutex,
 * runs the exchange unlocked, then stores a new session and commits its measurement under the
 * mutex again. Checks skip the session but commit the same way, so both feed one error count. A
 * threaded check reports back through the main thread.
 */
#include "service/portal.h"

#include <thread>

#include "platform/cookie_store.h"
#include "platform/main_thread.h"

namespace korvela {
namespace {

constexpr const char* kSessionCookieName = "PHPSESSID";
constexpr const char* kSessionCookieExpires = "Expires=Sun, 01-12-2093 00:00:00 GMT";

}  // namespace

TPortal::TPortal(std::string telnetUrl, std::string checkUrl, ILinkBook& linkBook, TCookieStore& cookies)
    : telnetUrl_(std::move(telnetUrl)),
      checkUrl_(checkUrl.empty() ? telnetUrl_ : std::move(checkUrl)),
      cookieDomain_(linkBook.GetCookieDomain()),
      repeatCount_(linkBook.GetRepeatCount()),
      cookies_(cookies) {}

std::string TPortal::ParseSetCookie(std::string_view header) {
  // "PHPSESSID=abc; path=/" gives "abc". Only the first "=" splits, so a value may contain more of
  // them; without one the result is empty.
  const std::string_view piece = header.substr(0, header.find(';'));
  const size_t eq = piece.find('=');
  return eq == std::string_view::npos ? std::string() : std::string(piece.substr(eq + 1));
}

std::string TPortal::SessionID() const {
  std::lock_guard lock(mutex_);
  return sessionId_;
}

void TPortal::SetCancel(std::shared_ptr<THttpCancel> cancel) {
  std::lock_guard lock(mutex_);
  cancel_ = std::move(cancel);
}

std::string TPortal::LoadSessionCookie() {
  const auto cookie = cookies_.Get(cookieDomain_, kSessionCookieName);
  if (!cookie) return {};
  const size_t eq = cookie->find('=');
  return eq == std::string::npos ? std::string() : cookie->substr(eq + 1);
}

void TPortal::SaveSessionCookie(const std::string& id) {
  if (!id.empty()) cookies_.Set(cookieDomain_, kSessionCookieName, id + ";" + kSessionCookieExpires);
}

int32_t TPortal::Commit(const THttpMeasure& measure) {
  std::lock_guard lock(mutex_);
  // Read before last_ is overwritten. The count is of equal errors in a row: 459, 459, 458, 0
  // leave 1, 2, 1, 0.
  const int32_t previous = last_.LastError;
  last_ = measure;
  if (measure.LastError == 0) errorCount_ = 0;
  else if (measure.LastError == previous) ++errorCount_;
  else errorCount_ = 1;
  return errorCount_;
}

bool TPortal::DoTelnet(const TRequestFields& params, std::string& ret, TOutcome* outcome) {
  THttpRequest request;
  request.url = telnetUrl_;
  request.post = true;
  request.formBody = FormEncode(params);
  request.headers.push_back("Content-Type: application/x-www-form-urlencoded");
  request.headers.push_back("Expect:");  // no 100-continue round trip for larger bodies
  request.connectTimeoutMs = connectTimeoutMs_;
  request.readTimeoutMs = readTimeoutMs_;
  std::string session;
  {
    // Held only for the copies, so other requests are not blocked during the exchange. The copied
    // pointer keeps the cancel object alive even if SetCancel replaces it meanwhile.
    std::lock_guard lock(mutex_);
    request.cancel = cancel_;
    session = sessionId_;
  }
  if (session.empty()) {
    session = LoadSessionCookie();
    if (!session.empty()) {
      std::lock_guard lock(mutex_);
      // Another request may have set a session while the store was read; that one wins, and this
      // request uses it too.
      if (sessionId_.empty()) sessionId_ = session;
      session = sessionId_;
    }
  }
  if (!session.empty()) request.headers.push_back(std::string("Cookie: ") + kSessionCookieName + "=" + session);

  THttpResponse response = HttpExchange(request);
  THttpMeasure& m = response.measure;

  if (!response.firstSetCookie.empty()) {
    const std::string fresh = ParseSetCookie(response.firstSetCookie);
    bool taken = false;
    {
      std::lock_guard lock(mutex_);
      // The first session received is kept and later cookies do not replace it. The test is
      // repeated under the lock because requests may finish together, and only the one that set
      // the value saves it.
      if (sessionId_.empty() && !fresh.empty()) {
        sessionId_ = fresh;
        taken = true;
      }
    }
    if (taken) SaveSessionCookie(fresh);
  }

  bool result = false;
  // With any other status `ret` keeps its old content. With 200 it is filled even when the call
  // returns false, for example when the body carries a service error.
  if (m.ResponseCode == 200) {
    ret = std::move(response.body);
    if (HasServiceError(ret)) m.LastError = kErrServiceError;
    else result = m.LastError == 0;
  }
  // Comes after the service error is set, so that such an answer counts as a failure of the
  // endpoint.
  const int32_t errorCount = Commit(m);
  if (outcome != nullptr) *outcome = TOutcome{m, errorCount};
  return result;
}

bool TPortal::RepeatTelnet(const TRequestFields& params, std::string& ret, int32_t repeatCount, TOutcome* outcome) {
  // Stops at the first success. `outcome` describes the last attempt made; a count of 0 or less
  // sends nothing, returns false and leaves `outcome` untouched.
  for (int32_t i = 0; i < repeatCount; ++i)
    if (DoTelnet(params, ret, outcome)) return true;
  return false;
}

bool TPortal::DoCheck() {
  THttpRequest request;
  request.url = checkUrl_;
  request.connectTimeoutMs = connectTimeoutMs_;
  request.readTimeoutMs = readTimeoutMs_;
  {
    std::lock_guard lock(mutex_);
    request.cancel = cancel_;
  }
  const THttpResponse response = HttpExchange(request);
  Commit(response.measure);
  // Any 2xx status passes, unlike DoTelnet, which needs exactly 200.
  return response.measure.LastError == 0;
}

void TPortal::CheckAndReport() {
  DoCheck();
  // The captured shared pointer keeps the endpoint alive until the main thread has run this. The
  // counter drops before the event, so a handler asking CheckRunning no longer sees this check.
  PostToMainThread([self = shared_from_this()] {
    --self->checksRunning_;
    if (self->OnFinishedCheck) self->OnFinishedCheck(*self);
  });
}

void TPortal::DoCheckInThread() {
  // Counted before the thread exists, so CheckRunning is true as soon as this call returns; a
  // failed start takes the count back.
  BeginCheck();
  try {
    std::thread([self = shared_from_this()] { self->CheckAndReport(); }).detach();
  } catch (const std::exception&) {
    AbandonCheck();
  }
}

THttpMeasure TPortal::Measure() const {
  std::lock_guard lock(mutex_);
  return last_;
}

int32_t TPortal::ErrorCount() const {
  std::lock_guard lock(mutex_);
  return errorCount_;
}

int64_t TPortal::ResolveTime() const {
  // One copy supplies both stamps, so a request ending meanwhile cannot mix two measurements. The
  // spans below do the same.
  const THttpMeasure m = Measure();
  return StampSpan(m.OnStartTime, m.OnResolvedTime);
}
int64_t TPortal::ConnectTime() const {
  const THttpMeasure m = Measure();
  return StampSpan(m.OnStartTime, m.OnConnectedTime);
}
int64_t TPortal::ReadTime() const {
  const THttpMeasure m = Measure();
  return StampSpan(m.BeginWorkTime, m.EndWorkTime);
}
int64_t TPortal::TotalTime() const {
  const THttpMeasure m = Measure();
  return StampSpan(m.OnStartTime, m.OnFinishedTime);
}

}  // namespace korvela
