// The progress meter on stderr.
#include "support/progress_meter.h"

#include <cstdio>

#include "support/args.h"
#include "support/escape.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace cepack {

static bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

void ProgressMeterStart(ProgressMeter* meter, const std::string& label) {
    meter->enabled = !g_options.quiet && StderrIsTerminal();
    meter->label = Printable(label);  // labels hold entry names
    // No real percentage has this value, so even a first report of 0 is drawn, and
    // ProgressMeterEnd can tell that nothing was.
    meter->last = 0xFFFFFFFFu;
}

static void MeterReport(void* context, uint32_t percent) {
    auto* meter = static_cast<ProgressMeter*>(context);
    // Repeated percentages are dropped, so frequent reports cost no terminal output.
    if (!meter->enabled || percent == meter->last) return;
    meter->last = percent;
    // The carriage return redraws in place, and the fixed width lets a shorter number cover a
    // longer one.
    fprintf(stderr, "\r%s %3u%%", meter->label.c_str(), unsigned(percent > 100 ? 100 : percent));
    fflush(stderr);
}

ProgressCallback ProgressMeterCallback(ProgressMeter* meter) { return ProgressCallback{MeterReport, meter}; }

void ProgressMeterEnd(ProgressMeter* meter) {
    // The drawn text is the label plus 5 characters ("  7%" after a blank); a 10-byte label takes
    // 15, and 16 blanks cover it.
    if (meter->enabled && meter->last != 0xFFFFFFFFu) {
        // Clear the line so the next message starts clean.
        fprintf(stderr, "\r%*s\r", int(meter->label.size() + 6), "");
        fflush(stderr);
    }
    meter->last = 0xFFFFFFFFu;
}

}  // namespace cepack
