#include "app/AboutDialog.h"

#include "BuildConfig.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const char* const kParagraph = "Renames the input and output channel labels of any audio interface on your "
                               "Mac, from hardware interfaces "
                               "like a PreSonus Quantum to virtual devices like BlackHole. Your labels are "
                               "saved on this Mac and show up in "
                               "every app, including Logic Pro, Pro Tools, SonoBus and Audio MIDI Setup. "
                               "Clear a label to bring back the "
                               "driver's original.";

} // namespace

QString aboutCredits(const QString& creditLine, const QString& webAddress) {
    // The address may be written with or without a scheme; the link is always HTTPS.
    QUrl url = QUrl::fromUserInput(webAddress);
    url.setScheme(QStringLiteral("https"));
    const QString host = url.host();
    return QStringLiteral("<div align=\"center\" style=\"font-size: 11pt\">%1<br><br><b>%2</b><br>"
                          "<a href=\"%3\">%4</a></div>")
        .arg(QString::fromUtf8(kParagraph).toHtmlEscaped(), creditLine.toHtmlEscaped(),
             url.toString(QUrl::FullyEncoded).toHtmlEscaped(), host.toHtmlEscaped());
}

AboutDialog::AboutDialog(const QString& appName, QWidget* parent)
    : QDialog(parent), icon_(new QLabel(this)), credits_(new QLabel(this)) {
    setObjectName(QStringLiteral("about"));
    setWindowTitle(QStringLiteral("About ") + appName);

    icon_->setObjectName(QStringLiteral("aboutIcon"));
    icon_->setAlignment(Qt::AlignCenter);

    auto* name = new QLabel(appName, this);
    name->setObjectName(QStringLiteral("aboutName"));
    name->setAlignment(Qt::AlignCenter);
    QFont nameFont = name->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(14);
    name->setFont(nameFont);

    auto* version = new QLabel(
        QStringLiteral("Version %1 (%2)")
            .arg(QString::fromUtf8(BuildConfig::version), QString::fromUtf8(BuildConfig::buildNumber)),
        this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setAlignment(Qt::AlignCenter);

    credits_->setObjectName(QStringLiteral("aboutCredits"));
    credits_->setTextFormat(Qt::RichText);
    credits_->setWordWrap(true);
    credits_->setAlignment(Qt::AlignCenter);
    credits_->setOpenExternalLinks(true);
    credits_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    credits_->setFixedWidth(300);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);
    layout->addWidget(icon_);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addSpacing(6);
    layout->addWidget(credits_);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    refresh();
}

void AboutDialog::refresh() {
    const QIcon appIcon = QApplication::windowIcon();
    icon_->setPixmap(appIcon.isNull() ? QPixmap() : appIcon.pixmap(QSize(64, 64)));
    credits_->setText(
        aboutCredits(QString::fromUtf8(BuildConfig::creditLine), QString::fromUtf8(BuildConfig::webAddress)));
}
