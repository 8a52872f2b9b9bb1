#pragma once
// The icon provider of the file dialogs: names a file's type by its name alone and gives every
// file the same picture. Qt's stock provider reads a file without a known extension to guess
// its type, on whichever thread asks, for every file of the folder listed: a regular file whose
// read never ends (the kernel's log under /proc) stops the listing, and the dialog with it,
// which then never closes.
#include <QFileDialog>
#include <QFileIconProvider>
#include <QMimeDatabase>

namespace vld::qt {

class NameOnlyIconProvider final : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override {
        if (info.isRoot()) return QFileIconProvider::icon(Drive);
        if (info.isDir()) return QFileIconProvider::icon(Folder);
        return QFileIconProvider::icon(File);
    }
    QString type(const QFileInfo& info) const override {
        if (info.isRoot()) return QStringLiteral("Drive");
        if (info.isDir()) return QStringLiteral("Folder");
        if (info.isSymLink() && !info.exists()) return QStringLiteral("Shortcut");
        const QMimeType mime = m_types.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        if (!mime.isDefault()) return mime.comment().isEmpty() ? mime.name() : mime.comment();
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("File") : suffix + QStringLiteral(" File");
    }

private:
    QMimeDatabase m_types;
};

// One provider for all the dialogs of a program (or of a shared library that opens them).
inline NameOnlyIconProvider& QuietIcons() {
    static NameOnlyIconProvider provider;
    return provider;
}

// Gives a dialog the quiet provider, at once after making it. The dialog asks its provider as
// the listing's results come back through the event loop, so one given before the dialog runs
// answers for every file, those of the folder it was made with too.
inline void UseQuietIcons(QFileDialog& dialog) { dialog.setIconProvider(&QuietIcons()); }

}  // namespace vld::qt
