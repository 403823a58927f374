#pragma once

#include <future>
#include <thread>

// Qt fills its font database (fontconfig's configuration and the list of the
// installed fonts) the first time any text is measured, a third of the work
// before the window's first frame. Made once the application exists, this
// fills it on another core while the main thread goes on with what needs no
// text. It starts once `before`, when valid, is done; until then text
// measured elsewhere would fill the database a second time alongside, so the
// first text waits for wait().
class FontDatabaseFiller {
public:
    explicit FontDatabaseFiller(std::shared_future<void> before = {});
    ~FontDatabaseFiller();
    FontDatabaseFiller(const FontDatabaseFiller&) = delete;
    FontDatabaseFiller& operator=(const FontDatabaseFiller&) = delete;

    // Returns once the database is filled.
    void wait();

private:
    std::thread thread_;
};
