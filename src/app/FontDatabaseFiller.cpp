/*
 * Asks Qt for its font families on a second thread, once an optional earlier job is done, and
 * joins that thread in wait() or at the latest in the destructor.
 */
#include "app/FontDatabaseFiller.h"

#include <QFontDatabase>
#include <QStringList>
#include <system_error>

FontDatabaseFiller::FontDatabaseFiller(std::shared_future<void> before) {
    try {
        thread_ = std::thread([before = std::move(before)] {
            if (before.valid())
                before.wait();
            static_cast<void>(QFontDatabase::families());
        });
    } catch (const std::system_error&) {
        // Without a thread for it, the first text fills it.
    }
}

FontDatabaseFiller::~FontDatabaseFiller() {
    wait();
}

void FontDatabaseFiller::wait() {
    if (thread_.joinable())
        thread_.join();
}
