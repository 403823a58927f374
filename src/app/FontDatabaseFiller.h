#pragma once

#include <thread>

// Qt fills its font database (fontconfig's configuration and the list of the
// installed fonts) the first time any text is measured, a third of the work
// before the window's first frame. Made once the application exists, this
// fills it on another core while the main thread goes on with what needs no
// text; the first text measured waits for it if it is not done yet. Waits for
// it to end when it goes.
class FontDatabaseFiller {
public:
    FontDatabaseFiller();
    ~FontDatabaseFiller();
    FontDatabaseFiller(const FontDatabaseFiller&) = delete;
    FontDatabaseFiller& operator=(const FontDatabaseFiller&) = delete;

private:
    std::thread thread_;
};
