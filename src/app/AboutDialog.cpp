/*
 * Builds the credits as HTML and shows them under the application's icon, name and version in a
 * dialog that sizes itself. The constructor sets up the labels and leaves the icon and credits
 * empty; refresh() then fills both from the current window icon, the backend's texts and the build
 * settings. Name and version are set once and stay as they are.
 */
#include "app/AboutDialog.h"

#include "BuildConfig.h"
#include "app/BackendTexts.h"
#include "app/SystemLook.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

QString aboutCredits(const QString& paragraph, const QString& creditLine, const QString& webAddress) {
    // The address may be written with or without a scheme; the link is always HTTPS.
    QUrl url = QUrl::fromUserInput(webAddress);
    url.setScheme(QStringLiteral("https"));
    const QString host = url.host();
    // One arg() call fills all four places in a single pass, so a "%2" inside the paragraph stays
    // plain text. Escaping also covers quotes, which would otherwise end the href attribute early.
    return QStringLiteral("<div align=\"center\">%1<br><br><b>%2</b><br><a href=\"%3\">%4</a></div>")
        .arg(paragraph.toHtmlEscaped(), creditLine.toHtmlEscaped(),
             url.toString(QUrl::FullyEncoded).toHtmlEscaped(), host.toHtmlEscaped());
}

AboutDialog::AboutDialog(const QString& appName, const QString& backendName, QWidget* parent)
    : QDialog(parent), backendName_(backendName), icon_(new QLabel(this)), credits_(new QLabel(this)) {
    setObjectName(QStringLiteral("about"));
    setWindowTitle(QStringLiteral("About ") + appName);

    icon_->setObjectName(QStringLiteral("aboutIcon"));
    icon_->setAlignment(Qt::AlignCenter);

    auto* name = new QLabel(appName, this);
    name->setObjectName(QStringLiteral("aboutName"));
    name->setAlignment(Qt::AlignCenter);
    name->setFont(SystemLook::boldFont(14));

    auto* version = new QLabel(
        QStringLiteral("Version %1 (%2)")
            .arg(QString::fromUtf8(BuildConfig::version), QString::fromUtf8(BuildConfig::buildNumber)),
        this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setAlignment(Qt::AlignCenter);
    version->setFont(SystemLook::font(11));

    credits_->setObjectName(QStringLiteral("aboutCredits"));
    credits_->setFont(SystemLook::font(11));
    credits_->setTextFormat(Qt::RichText);
    credits_->setWordWrap(true);
    credits_->setAlignment(Qt::AlignCenter);
    credits_->setOpenExternalLinks(true);
    credits_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // Wrapped text has no natural width of its own; fixing it lets the height follow from the
    // text.
    credits_->setFixedWidth(300);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);
    layout->addWidget(icon_);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addSpacing(6);
    layout->addWidget(credits_);
    // The dialog follows its size hint, so it grows or shrinks when refresh() sets a longer or
    // shorter paragraph.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Closing the window with the keyboard, as any other window closes.
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(close, &QShortcut::activated, this, &QDialog::close);
    refresh();
}

void AboutDialog::refresh() {
    const QIcon appIcon = QApplication::windowIcon();
    // Without a window icon an empty pixmap clears whatever the label showed before.
    icon_->setPixmap(appIcon.isNull() ? QPixmap() : appIcon.pixmap(QSize(64, 64)));
    credits_->setText(aboutCredits(backendTexts(backendName_).aboutParagraph,
                                   QString::fromUtf8(BuildConfig::creditLine),
                                   QString::fromUtf8(BuildConfig::webAddress)));
}
