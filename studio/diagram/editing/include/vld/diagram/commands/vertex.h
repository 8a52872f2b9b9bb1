#pragma once
// The commands that insert, delete and move one vertex of lines, polygons and links.
#include <map>

#include "vld/diagram/commands/command.h"

// Inserts a point at the index into each component's vertex list.
class CODInsertVertexCommand : public CODCommand {
public:
    explicit CODInsertVertexCommand(CODModel* model = nullptr, int index = 0, int x = 0, int y = 0)
        : CODCommand(model), m_nVertex(index), m_ptVertex{x, y} {
        m_nUpdateHint = OD_UPDATE_GEOMETRY;
    }

    UINT GetTypeId() const override { return OD_CMD_INSERT_VERTEX; }
    void GetDescription(CString& text) const override;
    BOOL Execute() override;
    // A delete of the same vertex.
    CODCommand* CreateInverse() override;
    virtual CODInsertVertexCommand* Clone() const;

    int m_nVertex;
    POINT m_ptVertex;
};

// Deletes the vertex at the index from each component's vertex list; undo puts each
// component's own former vertex back.
class CODDeleteVertexCommand : public CODCommand {
public:
    explicit CODDeleteVertexCommand(CODModel* model = nullptr, int index = 0) : CODCommand(model), m_nVertex(index) {
        m_nUpdateHint = OD_UPDATE_GEOMETRY;
    }

    UINT GetTypeId() const override { return OD_CMD_DELETE_VERTEX; }
    void GetDescription(CString& text) const override;
    BOOL Execute() override;
    BOOL Unexecute() override;
    void RemoveComponent(CODComponent* component) override;
    virtual CODDeleteVertexCommand* Clone() const;

    const std::map<CODComponent*, POINT>& GetSaved() const { return m_saved; }

    int m_nVertex;

private:
    std::map<CODComponent*, POINT> m_saved;
};

// Moves the vertex at the index of each component by an offset.
class CODMoveVertexCommand : public CODCommand {
public:
    explicit CODMoveVertexCommand(CODModel* model = nullptr, int index = 0, int dx = 0, int dy = 0)
        : CODCommand(model), m_nVertex(index), m_nOffsetX(dx), m_nOffsetY(dy) {
        m_nUpdateHint = OD_UPDATE_GEOMETRY;
    }

    UINT GetTypeId() const override { return OD_CMD_MOVE_VERTEX; }
    void GetDescription(CString& text) const override;
    BOOL Execute() override;
    CODCommand* CreateInverse() override;
    virtual CODMoveVertexCommand* Clone() const;

    int m_nVertex;
    int m_nOffsetX;
    int m_nOffsetY;
};
