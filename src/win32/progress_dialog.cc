// The progress dialog: the job runs on a worker thread and reports each step
// with a synchronous WM_COMMAND 6100 after writing its phase text, and its
// end with 6110. Cancel only raises the flag the job polls; the dialog stays
// until the job has returned, so no job outlives its dialog.
#include <algorithm>
#include <optional>

#include "app/command_ids.h"
#include "app/job_runner.h"
#include "app/phase_texts.h"
#include "base/progress.h"
#include "win32/dialogs.h"
#include "win32/unicode.h"

namespace tavrix::win32 {
namespace {

// The bar's frame and its steps, in client pixels at 96 DPI.
constexpr RECT kBarFrame = {20, 50, 321, 80};
constexpr int kStepLeft = 21;
constexpr int kStepWidth = 2;
constexpr int kStepPitch = 3;
constexpr int kStepTop = 52;
constexpr int kStepBottom = 78;
// Jobs report 0 to 100; a wilder value is drawn as at most this many steps.
constexpr int kMostSteps = 100;

// The worker's side: the phase text in the user's language, then the send.
class DialogChannel : public ProgressChannel {
 public:
  explicit DialogChannel(UiLanguage language) : language_(language) {}
  void Attach(HWND dialog) { dialog_ = dialog; }
  // Read by the dialog while the worker waits in its send.
  const std::string& text() const { return text_; }

 protected:
  void OnReport(const ProgressPhase& phase, int step) override {
    text_ = PhaseText(phase, language_);
    SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(TX_MSG_PROGRESS_STEP, 0), step);
  }

 private:
  UiLanguage language_;
  HWND dialog_ = nullptr;
  std::string text_;
};

// Creates a pen and a brush, selects them and puts the old ones back.
class PaintTools {
 public:
  PaintTools(HDC dc, HPEN pen, HBRUSH brush)
      : dc_(dc),
        pen_(pen),
        brush_(brush),
        old_pen_(SelectObject(dc, pen)),
        old_brush_(SelectObject(dc, brush)) {}
  ~PaintTools() {
    SelectObject(dc_, old_pen_);
    SelectObject(dc_, old_brush_);
    DeleteObject(pen_);
    // Stock brushes are not deleted (DeleteObject ignores them anyway).
    DeleteObject(brush_);
  }
  PaintTools(const PaintTools&) = delete;
  PaintTools& operator=(const PaintTools&) = delete;

 private:
  HDC dc_;
  HPEN pen_;
  HBRUSH brush_;
  HGDIOBJ old_pen_;
  HGDIOBJ old_brush_;
};

class ProgressDialog : public ModalDialog {
 public:
  ProgressDialog(const DialogContext& context, const std::string& title,
                 const std::function<JobStatus(ProgressChannel&)>& job,
                 const std::function<void(HWND)>& opened)
      : ModalDialog(context, L"THDDLG"),
        title_(title),
        job_(job),
        opened_(opened),
        channel_(context.language) {}

  // Waits for the worker (it has sent its last message when the dialog ends).
  JobStatus Finish() {
    worker_.reset();
    return status_;
  }

 private:
  void OnInit() override {
    SetTitle(title_);
    CentreOnDesktop(hwnd());
    ShowWindow(hwnd(), SW_SHOW);
    step_ = 0;
    channel_.Attach(hwnd());
    channel_.ClearCancel();
    opened_(hwnd());
    worker_.emplace([this] {
      status_ = job_(channel_);
      SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(TX_MSG_PROGRESS_END, 0), 0);
    });
    drawn_step_ = 0;
  }

  bool OnCommand(int id, int, LPARAM lparam) override {
    switch (id) {
      case TX_MSG_PROGRESS_STEP:
        step_ = static_cast<int>(lparam);
        SetItemText(TX_CTL_PROGRESS_TEXT, channel_.text());
        if (step_ != drawn_step_) {
          const RECT bar = ScaledRect(kBarFrame);
          InvalidateRect(hwnd(), &bar, TRUE);
          drawn_step_ = step_;
        }
        return true;
      case IDCANCEL:
        channel_.RequestCancel();
        return true;
      case TX_MSG_PROGRESS_END:
        End(status_);
        return true;
      default:
        return false;
    }
  }

  bool OnMessage(UINT message, WPARAM, LPARAM, INT_PTR& result) override {
    if (message != WM_PAINT) return false;
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd(), &paint);
    PaintBar(dc);
    EndPaint(hwnd(), &paint);
    result = 0;
    return true;
  }

  void PaintBar(HDC dc) const {
    // In a high-contrast theme the bar takes the theme's colours.
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    const bool high = SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
                      (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
    const COLORREF edge = high ? GetSysColor(COLOR_WINDOWTEXT) : RGB(150, 150, 150);
    const COLORREF fill = high ? GetSysColor(COLOR_HIGHLIGHT) : RGB(100, 200, 100);
    HBRUSH ground =
        high ? GetSysColorBrush(COLOR_WINDOW) : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    // A wider pen than 1 pixel (above 96 DPI) stays inside each rectangle.
    const int pen_width = std::max(1, Scaled(1));
    {
      PaintTools frame(dc, CreatePen(PS_INSIDEFRAME, pen_width, edge), ground);
      const RECT r = ScaledRect(kBarFrame);
      Rectangle(dc, r.left, r.top, r.right, r.bottom);
    }
    PaintTools bar(dc, CreatePen(PS_INSIDEFRAME, pen_width, fill), CreateSolidBrush(fill));
    const int steps = std::clamp(step_, 0, kMostSteps);
    for (int i = 0; i < steps; ++i) {
      const int left = kStepLeft + kStepPitch * i;
      const RECT r = ScaledRect({left, kStepTop, left + kStepWidth, kStepBottom});
      Rectangle(dc, r.left, r.top, r.right, r.bottom);
    }
  }

  // The bar keeps its size and stands in the middle of the dialog's width,
  // which its language's font makes wider or narrower.
  RECT ScaledRect(const RECT& r) const {
    RECT client{};
    GetClientRect(hwnd(), &client);
    const int shift =
        (static_cast<int>(client.right) - Scaled(kBarFrame.right - kBarFrame.left)) / 2 -
        Scaled(kBarFrame.left);
    return {Scaled(r.left) + shift, Scaled(r.top), Scaled(r.right) + shift, Scaled(r.bottom)};
  }

  std::string title_;
  const std::function<JobStatus(ProgressChannel&)>& job_;
  const std::function<void(HWND)>& opened_;
  DialogChannel channel_;
  std::optional<JobThread> worker_;
  JobStatus status_ = kJobDone;
  int step_ = 0;
  int drawn_step_ = 0;
};

}  // namespace

JobStatus RunProgressDialog(const DialogContext& context, const std::string& title,
                            const std::function<JobStatus(ProgressChannel&)>& job,
                            const std::function<void(HWND)>& opened) {
  ProgressDialog dialog(context, title, job, opened);
  const INT_PTR shown = dialog.Run();
  opened(nullptr);
  if (shown == -1) {
    // Without its dialog the job still runs, only unseen: the operation
    // and its result stay what the user asked for.
    DialogChannel unseen(context.language);
    return RunOnWorker<JobStatus>([&] { return job(unseen); });
  }
  return dialog.Finish();
}

}  // namespace tavrix::win32
