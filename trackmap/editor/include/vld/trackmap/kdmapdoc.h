#pragma once
// CKDMapDoc: the map editor's one document. It holds the map model and its path; the map's
// bytes go through the model and its parser. A map is taken as the document's only when it was
// read or written whole: a refused file leaves the document as it was, and a failed save keeps
// it modified and keeps its old path.
#include <functional>
#include <string>

#include "vld/diagram/controller/file_dialog.h"
#include "vld/document.h"
#include "vld/image_codec.h"
#include "vld/refcount.h"
#include "vld/trackmap/kdmapmodel.h"

class CKDMapView;
class IODCommandHost;

class CKDMapDoc : public CDocument {
public:
    // The codec reads and writes the background pictures; it outlives the document.
    explicit CKDMapDoc(IImageCodec* codec = nullptr);
    ~CKDMapDoc() override;

    CKDMapModel* GetModel() const { return m_model.get(); }
    void SetView(CKDMapView* view) { m_view = view; }
    CKDMapView* GetView() const { return m_view; }
    // The dialog that picks a map to open; the save dialog is the view controller's command host.
    void SetFileDialog(IODFileDialog* dialog) { m_fileDialog = dialog; }
    // Told the main window's text whenever it may have changed.
    void SetTitleListener(std::function<void(const std::string&)> listener) { m_titleListener = std::move(listener); }
    // Told every path a map was read from or written to (the recent-file list).
    void SetPathListener(std::function<void(const std::string&)> listener) { m_pathListener = std::move(listener); }

    BOOL OnNewDocument() override;
    // Opens the map (asks for one when the path is empty); always TRUE, as the document stays.
    BOOL OnOpenDocument(const CString& path) override;
    // The commands; save and save as answer whether the map was written.
    void OnFileNew() { OnNewDocument(); }
    void OnFileOpen() { OnOpenDocument(CString()); }
    bool OnFileSave();
    bool OnFileSaveAs();
    BOOL SaveModified() override;
    BOOL IsModified() override;
    void SetModifiedFlag(BOOL modified = TRUE) override;
    // "KDMap - untitled", or "KDMap - <path>" with "*" while modified.
    std::string WindowTitle();
    void UpdateTitle();
    // Ends the controller's edit mode: no half-drawn polygon or vertex edit survives a
    // document command.
    void EndEditMode();

private:
    bool WriteMap(const std::string& path);
    bool AskMapPath(bool saving, std::string& path);
    // The next file dialog starts in the folder of this map.
    void RememberFolderOf(const std::string& path);
    void SetCanvasExtent();

    IImageCodec* m_codec;
    SmartPtr<CKDMapModel> m_model;
    CKDMapView* m_view = nullptr;
    IODFileDialog* m_fileDialog = nullptr;
    std::function<void(const std::string&)> m_titleListener;
    std::function<void(const std::string&)> m_pathListener;
};
