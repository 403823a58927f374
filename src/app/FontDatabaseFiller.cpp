#include "app/FontDatabaseFiller.h"

#include <QFontDatabase>
#include <QStringList>

FontDatabaseFiller::FontDatabaseFiller() : thread_([] { static_cast<void>(QFontDatabase::families()); }) {}

FontDatabaseFiller::~FontDatabaseFiller() {
    thread_.join();
}
