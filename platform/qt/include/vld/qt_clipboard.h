#pragma once
// The system clipboard of a Qt program behind the clipboard port. Registered formats travel
// under a MIME type made from their name ("Quorlane" is application/x-quorlane in every
// program of the system); CF_TEXT is the clipboard's text, Windows-1252 inside and UTF-8
// outside; CF_ENHMETAFILE is image/emf, put together with a PNG rendering for programs that
// take no metafiles. What is put between Empty and Close reaches the clipboard at Close.
#include <QMimeData>
#include <QString>
#include <map>
#include <memory>
#include <string>

#include "vld/clipboard.h"

namespace vld::qt {

class QtClipboard : public IClipboard {
public:
    QtClipboard();
    ~QtClipboard() override;

    UINT RegisterFormat(const char* name) override;
    BOOL Open(IWindowHost* owner) override;
    BOOL Close() override;
    BOOL Empty() override;
    BOOL SetData(UINT format, std::vector<BYTE> bytes) override;
    BOOL IsFormatAvailable(UINT format) const override;
    BOOL GetData(UINT format, std::vector<BYTE>& out) const override;

    // The MIME type a format travels under; empty for an unknown one.
    QString MimeType(UINT format) const;
    // The format of a MIME type; 0 when none is registered for it.
    UINT FormatOf(const QString& mimeType) const;
    // The data in mime form, and back, as drags carry it too.
    void Put(QMimeData& mime, UINT format, const std::vector<BYTE>& bytes) const;
    BOOL Take(const QMimeData& mime, UINT format, std::vector<BYTE>& out) const;
    BOOL Offers(const QMimeData& mime, UINT format) const;

private:
    std::map<std::string, UINT> m_names;
    std::map<UINT, QString> m_mime;
    bool m_open = false;
    std::unique_ptr<QMimeData> m_pending;
    // Which formats the clipboard offers, asked of the window system once each time its
    // contents change: the commands' enabling asks at every idle moment, and each question to
    // the window system would wake the program again.
    mutable std::map<UINT, BOOL> m_offered;
    mutable QMetaObject::Connection m_changes;
};

}  // namespace vld::qt
