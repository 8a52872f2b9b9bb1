/*
 * Gathers the properties of the selected components into one data block for each page, builds the
 * pages on those blocks and turns the edited pages into a single macro command. A flag beside each
 * value tells whether the components agree on it, and later whether it is to be written. Apply
 * runs the command through a history of the sheet's own; Cancel undoes that history, and OK undoes
 * it and then runs one fresh command through the model. The default sheet shares the pages and
 * collecting code but writes straight into a container of properties, with snapshots to go back
 * to. Prepare or Create must run first, since no page exists before.
 */
#include "vld/diagram/dialogs/compsheet.h"

#include <set>

#include "vld/diagram/commands/property.h"
#include "vld/diagram/image.h"
#include "vld/diagram/label.h"
#include "vld/measuring_dc.h"
#include "vld/diagram/line.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/symbol.h"
#include "vld/diagram/text.h"

using vld::diagram::DialogString;

namespace {

// The component's own property of that id and class, not one inherited from a parent.
template <class T>
T* own(const CODComponent* c, int id) {
    if (!c) return nullptr;
    // The first property with the id settles the matter: if it is of another class the answer is
    // null and the search does not go on.
    for (const auto& p : c->GetProperties())
        if (p && p->GetId() == id) return dynamic_cast<T*>(p.get());
    return nullptr;
}

// Reads a bool as 1 or 0 and an int as it is. When the answer is false, out keeps the value it
// had, so callers set a default first.
bool ownInt(const CODComponent* c, int id, int& out) {
    if (!c) return false;
    for (const auto& p : c->GetProperties())
        if (p && p->GetId() == id) {
            if (auto* b = dynamic_cast<CODBoolProperty*>(p.get())) {
                out = b->GetBoolValue() ? 1 : 0;
                return true;
            }
            if (auto* i = dynamic_cast<CODIntProperty*>(p.get())) {
                out = i->GetIntValue();
                return true;
            }
            return false;
        }
    return false;
}

// Only ever clears a flag and leaves the first value in place. With sizes 10, 12 and 10 the second
// clears the flag and the third, though equal to the first, does not set it again.
template <class D, class V>
void merge(D& d, int flag, const V& current, const V& next) {
    if (!(current == next)) d.flags[static_cast<std::size_t>(flag)] = FALSE;
}

// An upright font of weight 500 answers OD_FONTSTYLE_REGULAR with same false, and collectFont then
// marks the style as mixed.
int fontStyleCode(const CODFontProperties& f, bool& same) {
    same = true;
    if (f.GetWeight() == 700) return f.GetItalic() ? OD_FONTSTYLE_BOLDITALIC : OD_FONTSTYLE_BOLD;
    if (f.GetItalic()) return OD_FONTSTYLE_ITALIC;
    // Any weight but exactly normal has no style of the page's own.
    same = f.GetWeight() == 400;
    return OD_FONTSTYLE_REGULAR;
}

// Writes percent along and distance into each component's own line-orientation set and
// leaves the set's other values as each component has them.
class LineOrientationCommand : public CODPropertyCommand {
public:
    LineOrientationCommand(CODModel* model, bool percent, int percentValue, bool distance, int distanceValue)
        : CODPropertyCommand(model, CODLineOrientation(OD_PROP_LINE_ORIENTATION)),
          m_bPercent(percent),
          m_nPercent(percentValue),
          m_bDistance(distance),
          m_nDistance(distanceValue) {}

    // Can run again after Unexecute: the saved sets are dropped and taken anew, so undo goes back
    // to the values found by the latest run. It fails only without a model.
    BOOL Execute() override {
        if (!m_pModel) return FALSE;
        m_before.clear();
        for (INT_PTR i = 0; i < m_components.GetSize(); ++i) {
            CODComponent* c = m_components[i];
            auto* set = own<CODLineOrientation>(c, OD_PROP_LINE_ORIENTATION);
            if (!set) continue;
            // The clone is taken before SetProperty changes the component, as it is what Unexecute
            // puts back.
            m_before[c] = SmartPtr<CODProperty>(set->Clone());
            // Working on a copy of the component's own set keeps what was not asked for. Sets with
            // percent 20 and distance 5, and percent 60 and distance 10, become 20 and 8, and 60
            // and 8, when only distance 8 is given.
            CODLineOrientation next(*set);
            if (m_bPercent) next.SetPercentAlong(m_nPercent);
            if (m_bDistance) next.SetDistance(m_nDistance);
            c->SetProperty(next);
        }
        m_pModel->SetModifiedFlag(TRUE);
        NotifyObservers();
        return TRUE;
    }
    BOOL Unexecute() override {
        for (INT_PTR i = m_components.GetSize() - 1; i >= 0; --i) {
            // Components that had no line-orientation set were skipped by Execute, have no entry
            // here and are left alone.
            const auto it = m_before.find(m_components[i]);
            if (it != m_before.end()) m_components[i]->SetProperty(*it->second);
        }
        NotifyObservers();
        return TRUE;
    }
    // The saved set goes with the component, so the map keeps no key for a component the command
    // has let go.
    void RemoveComponent(CODComponent* component) override {
        m_before.erase(component);
        CODPropertyCommand::RemoveComponent(component);
    }

private:
    bool m_bPercent;
    int m_nPercent;
    bool m_bDistance;
    int m_nDistance;
    std::map<CODComponent*, SmartPtr<CODProperty>> m_before;
};

// The model's history is the sheet's own while the sheet runs or takes back its commands, so
// that nothing the commands log reaches the model's history.
class HistorySwap {
public:
    // The model's history is remembered before it is replaced. The destructor puts it back, also
    // when a command throws, so the swap lasts exactly as long as the enclosing block.
    HistorySwap(CODModel* model, MvcTransactionModel* history) : m_pModel(model) {
        if (m_pModel) {
            m_pSaved = m_pModel->GetTransactionModel();
            m_pModel->SetTransactionModel(history);
        }
    }
    ~HistorySwap() {
        if (m_pModel) m_pModel->SetTransactionModel(m_pSaved);
    }
    // A copy would put the history back a second time, at the end of its own life.
    HistorySwap(const HistorySwap&) = delete;
    HistorySwap& operator=(const HistorySwap&) = delete;

private:
    CODModel* m_pModel;
    MvcTransactionModel* m_pSaved = nullptr;
};

void redraw(CODViewport* viewport) {
    if (viewport && viewport->GetWindow()) viewport->GetWindow()->Invalidate(TRUE);
}

}  // namespace

// ---- construction ----

CODCompPropSheet::CODCompPropSheet(const CODComponentSet& components, CODViewport* viewport, const CString& caption,
                                   DWORD mask)
    : m_pViewport(viewport), m_pModel(viewport ? viewport->GetODModel() : nullptr), m_strCaption(caption), m_dwMask(mask) {
    // Null entries are dropped here, so later loops use the listed components without a test. The
    // labels of a symbol join the list, which lets the pages show and change them together with
    // the symbol.
    for (INT_PTR i = 0; i < components.GetSize(); ++i) {
        CODComponent* c = components[i];
        if (!c) continue;
        m_components.Add(c);
        if (auto* symbol = dynamic_cast<CODSymbolComponent*>(c))
            for (int l = 0; l < symbol->GetLabelCount(); ++l) {
                CODComponent* label = symbol->GetLabel(l);
                bool listed = false;
                // A label chosen ahead of its symbol is already in the list and must not be added
                // twice.
                for (INT_PTR j = 0; j < m_components.GetSize() && !listed; ++j) listed = m_components[j] == label;
                if (label && !listed) m_components.Add(label);
            }
    }
}

CODCompPropSheet::CODCompPropSheet(const CODComponentSet& components, CODViewport* viewport, UINT captionId, DWORD mask)
    : CODCompPropSheet(components, viewport, CString(DialogString(captionId)), mask) {}

CODCompPropSheet::~CODCompPropSheet() = default;

void CODCompPropSheet::SetViewport(CODViewport* viewport) {
    m_pViewport = viewport;
    m_pModel = viewport ? viewport->GetODModel() : nullptr;
}

// A sheet without a model counts as editable here, though BuildCommand then has nothing to build.
BOOL CODCompPropSheet::canEditProps() const { return m_pModel ? m_pModel->GetCanEditProps() : TRUE; }
// While this answers TRUE, collecting does not look at the components' own edit sets, so none is
// left out for forbidding changes. That is also the case without a model.
BOOL CODCompPropSheet::controlsDisabled() const { return m_pModel ? m_pModel->GetControlsDisabled() : TRUE; }

// A component with no edit set of its own forbids nothing, whatever its parent's set says.
bool CODCompPropSheet::forbidsChanges(const CODComponent* c) const {
    const auto* edit = own<CODEditProperties>(c, OD_PROP_EDIT);
    return edit && !edit->CanEditProps();
}

// Does its work once; later calls answer TRUE and leave data and pages alone. Collecting must come
// before makePages, which builds a page only where data was found.
BOOL CODCompPropSheet::Prepare() {
    if (m_bPrepared) return TRUE;
    m_bPrepared = true;
    m_bShowApply = canEditProps();
    CollectComponentProperties(m_dwMask);
    makePages();
    for (IODCustomPP* p : m_custom) p->InitFromComponents(m_components);
    return TRUE;
}

// Shares m_bPrepared with Prepare, so whichever of the two runs first collects and builds. Unlike
// Prepare, it refuses to work without a viewport.
BOOL CODCompPropSheet::Create() {
    if (!m_pViewport) return FALSE;
    if (m_bPrepared) return TRUE;
    m_bPrepared = true;
    m_bShowApply = canEditProps();
    CollectComponentProperties(m_dwMask);
    makePages();
    return TRUE;
}

void CODCompPropSheet::makePages() {
    // m_pages keeps the order in which validation visits the pages, and m_ownedPages owns them. A
    // page is given a bare pointer to its data, which stays in the sheet's own member.
    auto add = [&](auto* page, auto* data) {
        page->SetData(data);
        m_pages.push_back(page);
        m_ownedPages.emplace_back(page);
        return page;
    };
    if (m_pGeneralData) m_pGeneralPage = add(new CODGeneralCompPP, m_pGeneralData.get());
    if (m_pEditData) m_pEditPage = add(new CODEditCompPP, m_pEditData.get());
    if (m_pTextData) m_pTextPage = add(new CODTextCompPP, m_pTextData.get());
    if (m_pLabelData) m_pLabelPage = add(new CODLabelCompPP, m_pLabelData.get());
    if (m_pLineData) m_pLinePage = add(new CODLineCompPP, m_pLineData.get());
    if (m_pFillData) m_pFillPage = add(new CODFillCompPP, m_pFillData.get());
    // The sheet lists scalable faces only.
    if (m_pFontData) m_pFontPage = add(new CODFontCompPP(m_pFonts, OD_TRUETYPE_FONTTYPE), m_pFontData.get());
    if (m_pPosSizeData) m_pPosSizePage = add(new CODPosSizeCompPP, m_pPosSizeData.get());
}

// ---- collecting ----

void CODCompPropSheet::collectTree(CODComponent* c, CODComponentSet& out) {
    if (!c || m_leftOut.count(c)) return;
    if (!controlsDisabled() && forbidsChanges(c)) {
        m_leftOut[c] = TRUE;
        return;
    }
    out.Add(c);
    for (INT_PTR i = 0; i < c->GetChildren().GetSize(); ++i) collectTree(c->GetChildren()[i], out);
}

// Takes the component and everything below it, parents first, without consulting m_leftOut or the
// edit sets. BuildCommand filters the top components before it calls this.
void CODCompPropSheet::addDescendants(CODComponent* c, CODComponentSet& out) const {
    if (!c) return;
    out.Add(c);
    for (INT_PTR i = 0; i < c->GetChildren().GetSize(); ++i) addDescendants(c->GetChildren()[i], out);
}

void CODCompPropSheet::collectEdit(const CODEditProperties& e, bool defaults) {
    using D = CODEditCompPPData;
    std::array<BOOL, 9> v{};
    for (int i = 0; i < 9; ++i) v[i] = e.GetFlag(D::kSetFlag[i]) ? TRUE : FALSE;
    if (defaults) {
        // What a new component is really granted.
        const BOOL free = !v[D::ReadOnly];
        for (int i : {D::CanEditProps, D::Move, D::Rotate, D::Scale}) v[i] = v[i] && free;
        v[D::VertexEdit] = v[D::VertexEdit] && free && v[D::Move];
    }
    // The first set met supplies the values with their flags on, and later sets can only turn
    // flags off. The other collecting methods follow the same pattern.
    if (!m_pEditData) {
        m_pEditData = std::make_unique<D>();
        m_pEditData->enabled = canEditProps();
        m_pEditData->values = v;
        m_pEditData->SetAll(TRUE);
        return;
    }
    for (int i = 0; i < 9; ++i) merge(*m_pEditData, i, m_pEditData->values[i], v[i]);
}

void CODCompPropSheet::collectFont(const CODFontProperties& f) {
    using D = CODFontCompPPData;
    bool sameStyle = true;
    const int style = fontStyleCode(f, sameStyle);
    if (!m_pFontData) {
        m_pFontData = std::make_unique<D>();
        D& d = *m_pFontData;
        d.enabled = canEditProps();
        d.face = f.GetFaceName();
        d.size = f.GetPointSize();
        d.style = style;
        d.strikeOut = f.GetStrikeOut();
        d.underline = f.GetUnderline();
        d.color = f.GetColor();
        d.SetAll(TRUE);
        // Must follow SetAll, which would otherwise turn the flag on again for a weight the page
        // has no style for.
        d.flags[D::Style] = sameStyle;
        return;
    }
    D& d = *m_pFontData;
    merge(d, D::Face, d.face, f.GetFaceName());
    merge(d, D::Size, d.size, f.GetPointSize());
    merge(d, D::Style, d.style, style);
    // Comparing codes is not enough: weights 400 and 500 both give OD_FONTSTYLE_REGULAR, yet the
    // fonts differ.
    if (!sameStyle) d.flags[D::Style] = FALSE;
    merge(d, D::StrikeOut, d.strikeOut, f.GetStrikeOut());
    merge(d, D::Underline, d.underline, f.GetUnderline());
    merge(d, D::Color, d.color, f.GetColor());
}

// Called once for each line set found in the selected trees, so the lines of inner components
// count towards agreement as much as those of the selected ones.
void CODCompPropSheet::collectLine(const CODLineProperties& l) {
    using D = CODLineCompPPData;
    if (!m_pLineData) {
        m_pLineData = std::make_unique<D>();
        D& d = *m_pLineData;
        d.enabled = canEditProps();
        d.color = l.GetColor();
        d.style = l.GetStyle();
        d.width = l.GetWidth();
        d.transparent = l.GetTransparent();
        d.SetAll(TRUE);
        return;
    }
    D& d = *m_pLineData;
    merge(d, D::Color, d.color, l.GetColor());
    merge(d, D::Style, d.style, l.GetStyle());
    merge(d, D::Width, d.width, l.GetWidth());
    merge(d, D::Transparent, d.transparent, l.GetTransparent());
}

void CODCompPropSheet::collectFill(const CODFillProperties& f) {
    using D = CODFillCompPPData;
    // A hatch style counts only when the brush style is not 0. Two fills of brush style 0 with
    // hatch styles 2 and 3 therefore agree on OD_HATCH_SOLID, and the unused value is not taken
    // for a difference. fillSet translates back.
    const int hatch = f.GetBrushStyle() != 0 ? f.GetHatchStyle() : OD_HATCH_SOLID;
    const BOOL transparent = f.GetTransparent() || f.GetBrushStyle() == 1;
    const BOOL transparentBk = f.GetBkMode() == 1;
    if (!m_pFillData) {
        m_pFillData = std::make_unique<D>();
        D& d = *m_pFillData;
        d.enabled = canEditProps();
        d.color = f.GetColor();
        d.bkColor = f.GetBkColor();
        d.hatch = hatch;
        d.transparent = transparent;
        d.transparentBk = transparentBk;
        d.SetAll(TRUE);
        return;
    }
    D& d = *m_pFillData;
    merge(d, D::Color, d.color, f.GetColor());
    merge(d, D::BkColor, d.bkColor, f.GetBkColor());
    merge(d, D::Hatch, d.hatch, hatch);
    merge(d, D::Transparent, d.transparent, transparent);
    merge(d, D::TransparentBk, d.transparentBk, transparentBk);
}

// Creates the label data, so it has to run before collectEnable and collectLineOrientation, which
// do nothing while there is none.
void CODCompPropSheet::collectOrientation(const CODOrientationProperties& o) {
    using D = CODLabelCompPPData;
    if (!m_pLabelData) {
        m_pLabelData = std::make_unique<D>();
        D& d = *m_pLabelData;
        d.enabled = canEditProps();
        d.anchor = o.GetControlPoint();
        d.offsetX = o.GetHorzSpacing();
        d.offsetY = o.GetVertSpacing();
        d.SetAll(TRUE);
        return;
    }
    D& d = *m_pLabelData;
    merge(d, D::Anchor, d.anchor, o.GetControlPoint());
    merge(d, D::OffsetX, d.offsetX, o.GetHorzSpacing());
    merge(d, D::OffsetY, d.offsetY, o.GetVertSpacing());
}

void CODCompPropSheet::collectEnable(BOOL on) {
    if (!m_pLabelData) return;
    using D = CODLabelCompPPData;
    // The label data exists before the first enable value arrives, so its presence cannot tell the
    // first from the rest. This separate mark does, and keeps the first value from being compared
    // with a default.
    if (!m_bLabelEnableSeen) {
        m_bLabelEnableSeen = true;
        m_pLabelData->enable = on;
        return;
    }
    merge(*m_pLabelData, D::Enable, m_pLabelData->enable, on);
}

void CODCompPropSheet::collectLineOrientation(int percent, int distance) {
    if (!m_pLabelData) return;
    using D = CODLabelCompPPData;
    D& d = *m_pLabelData;
    // A single line-orientation set among the components is enough to put the page in line mode.
    // Percent and distance have their own first-time mark, for the same reason as the enable
    // value.
    d.lineMode = TRUE;
    if (!m_bLineOrientSeen) {
        m_bLineOrientSeen = true;
        d.percentAlong = percent;
        d.distance = distance;
        return;
    }
    merge(d, D::PercentAlong, d.percentAlong, percent);
    merge(d, D::Distance, d.distance, distance);
}

// Name, type, edit rights and text are taken from the listed components themselves, while fonts,
// lines, fills, labels and images are looked for in their whole trees. Several calls of the
// collecting methods thus meet in one data block for each page.
void CODCompPropSheet::CollectComponentProperties(DWORD mask) {
    const BOOL enabled = canEditProps();
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i) {
        CODComponent* c = m_components[i];
        // Noting the component in m_leftOut keeps it out of BuildCommand's lists too, so a
        // standard page does not write to a component it did not read.
        if (!controlsDisabled() && forbidsChanges(c)) {
            m_leftOut[c] = TRUE;
            continue;
        }
        if (mask & OD_PP_GENERAL) {
            using D = CODGeneralCompPPData;
            if (!m_pGeneralData) {
                m_pGeneralData = std::make_unique<D>();
                m_pGeneralData->enabled = enabled;
                m_pGeneralData->name = c->GetName();
                m_pGeneralData->type = c->GetType();
                m_pGeneralData->SetAll(TRUE);
            } else {
                merge(*m_pGeneralData, D::Name, m_pGeneralData->name, c->GetName());
                // The flag is tested first because after a mismatch the type holds the text for
                // multiple types, which is not to be compared with a real type.
                if (m_pGeneralData->flags[D::Type] && m_pGeneralData->type != c->GetType()) {
                    m_pGeneralData->type = DialogString(IDS_OD_MULTIPLE_TYPES);
                    m_pGeneralData->flags[D::Type] = FALSE;
                }
            }
        }
        if (mask & OD_PP_EDIT)
            if (const auto* e = own<CODEditProperties>(c, OD_PROP_EDIT)) collectEdit(*e, false);
        if (mask & OD_PP_TEXT)
            if (const auto* text = dynamic_cast<const CODTextComponent*>(c)) {
                using D = CODTextCompPPData;
                // Zero stands in for a property the first text component lacks, as ownInt leaves
                // the variable alone when it finds nothing.
                int multiline = 0, wordBreak = 0, horz = 0, vert = 0;
                const bool hasMulti = ownInt(c, OD_PROP_MULTILINE, multiline);
                const bool hasBreak = ownInt(c, OD_PROP_WORDBREAK, wordBreak);
                const bool hasHorz = ownInt(c, OD_PROP_HORZ_ALIGNMENT, horz);
                const bool hasVert = ownInt(c, OD_PROP_VERT_ALIGNMENT, vert);
                if (!m_pTextData) {
                    m_pTextData = std::make_unique<D>();
                    D& d = *m_pTextData;
                    d.enabled = enabled;
                    d.text = text->GetText();
                    d.multiline = multiline;
                    d.wordBreak = wordBreak;
                    d.horz = horz;
                    d.vert = vert;
                    d.SetAll(TRUE);
                } else {
                    D& d = *m_pTextData;
                    merge(d, D::Text, d.text, text->GetText());
                    // A later text without a property of its own does not count as a difference;
                    // only a value that is really there can clear the flag.
                    if (hasMulti) merge(d, D::Multiline, d.multiline, static_cast<BOOL>(multiline));
                    if (hasBreak) merge(d, D::WordBreak, d.wordBreak, static_cast<BOOL>(wordBreak));
                    if (hasHorz) merge(d, D::Horz, d.horz, horz);
                    if (hasVert) merge(d, D::Vert, d.vert, vert);
                }
            }

        CODComponentSet tree;
        collectTree(c, tree);
        for (INT_PTR t = 0; t < tree.GetSize(); ++t) {
            CODComponent* e = tree[t];
            // Image values live in the general data, which the block above has made by now.
            // Without the general page they have nowhere to go and are not collected.
            if (auto* image = dynamic_cast<CODImageComponent*>(e);
                image && (mask & OD_PP_GENERAL) && (mask & OD_PP_IMAGE) && m_pGeneralData) {
                using D = CODGeneralCompPPData;
                D& d = *m_pGeneralData;
                // This mark tells the first image from later ones, since the general data may have
                // been created by a component that is no image.
                if (!d.image) {
                    d.image = TRUE;
                    d.transparent = image->GetTransparent();
                    d.transparentColor = image->GetTransparentColor();
                    d.flags[D::Transparent] = d.flags[D::Color] = TRUE;
                } else {
                    merge(d, D::Transparent, d.transparent, image->GetTransparent());
                    merge(d, D::Color, d.transparentColor, image->GetTransparentColor());
                }
            }
            if (mask & OD_PP_FONT)
                if (const auto* f = own<CODFontProperties>(e, OD_PROP_FONT)) collectFont(*f);
            if (mask & OD_PP_LINE)
                if (const auto* l = own<CODLineProperties>(e, OD_PROP_LINE)) collectLine(*l);
            if (mask & OD_PP_FILL)
                if (const auto* f = own<CODFillProperties>(e, OD_PROP_FILL)) collectFill(*f);
            // Enable and line orientation are read only beside an orientation set, and after it,
            // because collectOrientation creates the data they go into.
            if (mask & OD_PP_LABELS)
                if (const auto* o = own<CODOrientationProperties>(e, OD_PROP_ORIENTATION)) {
                    collectOrientation(*o);
                    int on = 0;
                    if (ownInt(e, OD_PROP_ENABLE_TEXT_ORIENTATION, on)) collectEnable(on);
                    if (const auto* lo = own<CODLineOrientation>(e, OD_PROP_LINE_ORIENTATION))
                        collectLineOrientation(lo->GetPercentAlong(), lo->GetDistance());
                }
        }
    }

    // Position and size describe one component only.
    CODRuler* ruler = m_pViewport ? m_pViewport->GetRuler() : nullptr;
    if (m_components.GetSize() == 1 && (mask & OD_PP_POSSIZE) && ruler && !m_leftOut.count(m_components[0])) {
        auto d = std::make_unique<CODPosSizeCompPPData>();
        const WORD unit = ruler->GetUnits();
        // The four measures get the ruler's unit before the ruler fills them in.
        d->left = d->top = d->width = d->height = CODMeasure(unit, 0.0f);
        const int corner = m_pViewport->GetYDirection() < 0 ? 6 : 0;
        ruler->GetComponentPoint(m_components[0], d->left, d->top, corner);
        ruler->GetComponentSize(m_components[0], d->width, d->height);
        m_pPosSizeData = std::move(d);
    }
}

// ---- building the command ----

void CODCompPropSheet::editSet(CODEditProperties& set, DWORD& mask) const {
    const CODEditCompPPData& d = *m_pEditData;
    for (int i = 0; i < 9; ++i)
        if (d.flags[i]) {
            const int k = CODEditCompPPData::kSetFlag[i];
            set.SetFlag(k, d.values[i]);
            mask |= 1u << (k - 1);
        }
}

// Copies the flagged values into the set and collects their mask bits. Face and size alone give
// 0x03, and the remaining fields of the set are then meaningless defaults that the mask keeps out.
void CODCompPropSheet::fontSet(CODFontProperties& set, DWORD& mask, const CDC* dc) const {
    using D = CODFontCompPPData;
    const D& d = *m_pFontData;
    if (d.flags[D::Face]) {
        set.SetFaceName(d.face.GetString());
        mask |= 0x01;
    }
    if (d.flags[D::Size]) {
        set.SetPointSize(d.size, dc);
        mask |= 0x02;
    }
    if (d.flags[D::Style]) {
        // One page value covers two font fields, so both mask bits go in. A style of 0x21 gives
        // weight 700 with italic on, and a style of 0 gives 400 with italic off.
        set.SetWeight((d.style & 0x20) ? 700 : 400);
        set.SetItalic((d.style & 1) ? TRUE : FALSE);
        mask |= 0x08 | 0x10;
    }
    if (d.flags[D::StrikeOut]) {
        set.SetStrikeOut(d.strikeOut);
        mask |= 0x40;
    }
    if (d.flags[D::Underline]) {
        set.SetUnderline(d.underline);
        mask |= 0x20;
    }
    if (d.flags[D::Color]) {
        set.SetColor(d.color);
        mask |= 0x04;
    }
}

void CODCompPropSheet::fillSet(CODFillProperties& set, DWORD& mask) const {
    using D = CODFillCompPPData;
    const D& d = *m_pFillData;
    if (d.flags[D::Color]) {
        set.SetColor(d.color);
        mask |= 0x01;
    }
    if (d.flags[D::BkColor]) {
        set.SetBkColor(d.bkColor);
        mask |= 0x20;
    }
    if (d.flags[D::Hatch]) {
        // The solid choice writes the brush style alone. A hatch needs both fields and both bits,
        // 0x0C together, as collectFill ignores the hatch style while the brush style is 0.
        if (d.hatch == OD_HATCH_SOLID) {
            set.SetBrushStyle(0);
            mask |= 0x04;
        } else {
            set.SetHatchStyle(d.hatch);
            set.SetBrushStyle(2);
            mask |= 0x04 | 0x08;
        }
    }
    if (d.flags[D::Transparent]) {
        set.SetTransparent(d.transparent);
        mask |= 0x02;
    }
    if (d.flags[D::TransparentBk]) {
        // The reverse of collectFill, which reads mode 1 as a transparent background.
        set.SetBkMode(d.transparentBk ? 1 : 2);
        mask |= 0x10;
    }
}

// The mask bits do not follow the order of the tests: colour and width give 0x05, colour and style
// 0x09. They belong to the line set and differ from those of fonts and fills.
void CODCompPropSheet::lineSet(CODLineProperties& set, DWORD& mask, const CDC* dc) const {
    using D = CODLineCompPPData;
    const D& d = *m_pLineData;
    if (d.flags[D::Color]) {
        set.SetColor(d.color);
        mask |= 0x01;
    }
    if (d.flags[D::Style]) {
        set.SetStyle(d.style);
        mask |= 0x08;
    }
    if (d.flags[D::Width]) {
        set.SetWidth(d.width, dc);
        mask |= 0x04;
    }
    if (d.flags[D::Transparent]) {
        set.SetTransparent(d.transparent);
        mask |= 0x02;
    }
}

void CODCompPropSheet::orientationSet(CODOrientationProperties& set, DWORD& mask) const {
    using D = CODLabelCompPPData;
    const D& d = *m_pLabelData;
    if (d.flags[D::Anchor]) {
        set.SetControlPoint(d.anchor);
        mask |= 0x1;
    }
    // Both spacings share one mask bit, so a change to either writes both. With a new horizontal
    // spacing of 12 and 4 in the data for the vertical one, the components get 12 and 4.
    if (d.flags[D::OffsetX] || d.flags[D::OffsetY]) {
        set.SetHorzSpacing(d.offsetX);
        set.SetVertSpacing(d.offsetY);
        mask |= 0x2;
    }
}

// Reads the pages back and turns their flagged values into commands inside one macro, which then
// belongs to the caller. The answer is null without a model or when no page yields a command, so a
// caller must test it.
CODMacroCommand* CODCompPropSheet::BuildCommand() {
    if (!m_pModel) return nullptr;
    auto macro = std::make_unique<CODMacroCommand>(m_pModel);
    const BOOL enabled = canEditProps();

    // The components the user meant, and everything inside them, each once.
    CODComponentSet top, full;
    std::set<CODComponent*> seen;
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i)
        if (!m_leftOut.count(m_components[i])) top.Add(m_components[i]);
    for (INT_PTR i = 0; i < top.GetSize(); ++i) {
        CODComponentSet tree;
        addDescendants(top[i], tree);
        for (INT_PTR t = 0; t < tree.GetSize(); ++t)
            if (seen.insert(tree[t]).second) full.Add(tree[t]);
    }
    // Narrows a list to the components where a property of exactly this id is found, so a font
    // command, for example, is not given components without a font.
    auto having = [](const CODComponentSet& from, int id) {
        CODComponentSet out;
        for (INT_PTR i = 0; i < from.GetSize(); ++i)
            if (from[i]->FindPropertyById(id) && from[i]->FindPropertyById(id)->GetId() == id) out.Add(from[i]);
        return out;
    };
    // Takes over the command in either case: with no component to work on it is deleted, otherwise
    // it gets its components and passes to the macro. Callers must not touch the pointer
    // afterwards.
    auto add = [&](CODCommand* c, const CODComponentSet& over) {
        if (over.GetSize() == 0) {
            delete c;
            return;
        }
        c->SetComponents(over);
        macro->AddCommand(c);
    };
    // Sizes and text boxes are measured on the view's context without its zoom.
    MvcViewport::DC dc(m_pViewport, FALSE);
    if (m_pViewport) m_pViewport->PrepareDC(dc, FALSE);

    if (m_pGeneralPage && m_pGeneralData) {
        using D = CODGeneralCompPPData;
        D& d = *m_pGeneralData;
        // ReadBack receives the data by reference, so enabled is tested only after it. At the end
        // of the block the value is set again from the model's permission, ready for the next
        // build; the other pages do the same.
        m_pGeneralPage->ReadBack(d);
        if (d.enabled) {
            // The name goes to the top components only, and those inside them keep theirs.
            if (d.flags[D::Name]) add(new CODNameCommand(m_pModel, d.name), top);
            if (d.flags[D::Transparent] || d.flags[D::Color]) {
                // Value and colour travel in one command, each set only when flagged. It is given
                // the images found anywhere in the trees, and add deletes it when there are none.
                auto* t = new CODTransparencyCommand(m_pModel);
                if (d.flags[D::Transparent]) t->SetTransparentValue(d.transparent);
                if (d.flags[D::Color]) t->SetTransparentColor(d.transparentColor);
                CODComponentSet images;
                for (INT_PTR i = 0; i < full.GetSize(); ++i)
                    if (dynamic_cast<CODImageComponent*>(full[i])) images.Add(full[i]);
                add(t, images);
            }
        }
        d.enabled = enabled;
    }
    if (m_pEditPage && m_pEditData) {
        m_pEditPage->ReadBack(*m_pEditData);
        if (m_pEditData->enabled) {
            CODEditProperties set(OD_PROP_EDIT);
            DWORD mask = 0;
            editSet(set, mask);
            CODComponentSet over;
            // Edit rights are written to top components that have an edit set of their own. Inner
            // components and those without such a set are passed over.
            for (INT_PTR i = 0; i < top.GetSize(); ++i)
                if (own<CODEditProperties>(top[i], OD_PROP_EDIT)) over.Add(top[i]);
            if (mask) add(new CODPropertyCommand(m_pModel, set, mask), over);
        }
        m_pEditData->enabled = enabled;
    }
    if (m_pTextPage && m_pTextData) {
        using D = CODTextCompPPData;
        D& d = *m_pTextData;
        m_pTextPage->ReadBack(d);
        if (d.enabled) {
            if (d.flags[D::Text]) {
                auto* t = new CODTextCommand(m_pModel, d.text);
                t->SetMapping(dc);
                add(t, full);
            }
            // Each of these is a property of its own with a single value, so each needs a separate
            // command and no mask.
            if (d.flags[D::Multiline]) add(new CODPropertyCommand(m_pModel, CODBoolProperty(OD_PROP_MULTILINE, d.multiline)), full);
            if (d.flags[D::WordBreak]) add(new CODPropertyCommand(m_pModel, CODBoolProperty(OD_PROP_WORDBREAK, d.wordBreak)), full);
            if (d.flags[D::Horz]) add(new CODPropertyCommand(m_pModel, CODIntProperty(OD_PROP_HORZ_ALIGNMENT, d.horz)), full);
            if (d.flags[D::Vert]) add(new CODPropertyCommand(m_pModel, CODIntProperty(OD_PROP_VERT_ALIGNMENT, d.vert)), full);
        }
        d.enabled = enabled;
    }
    if (m_pFontPage && m_pFontData) {
        m_pFontPage->ReadBack(*m_pFontData);
        if (m_pFontData->enabled) {
            CODFontProperties set(OD_PROP_FONT);
            DWORD mask = 0;
            fontSet(set, mask, dc);
            // A page with no flagged value adds no command, which is what allows the macro to stay
            // empty when nothing was changed.
            if (mask) {
                auto* f = new CODFontCommand(m_pModel, set, mask);
                f->SetMapping(dc);
                add(f, having(full, OD_PROP_FONT));
            }
        }
        m_pFontData->enabled = enabled;
    }
    if (m_pFillPage && m_pFillData) {
        m_pFillPage->ReadBack(*m_pFillData);
        if (m_pFillData->enabled) {
            CODFillProperties set(OD_PROP_FILL);
            DWORD mask = 0;
            fillSet(set, mask);
            // The mask goes along with the set, so fills that differ in unflagged fields go on
            // differing after the command.
            if (mask) add(new CODPropertyCommand(m_pModel, set, mask), having(full, OD_PROP_FILL));
        }
        m_pFillData->enabled = enabled;
    }
    if (m_pLinePage && m_pLineData) {
        m_pLinePage->ReadBack(*m_pLineData);
        if (m_pLineData->enabled) {
            CODLineProperties set(OD_PROP_LINE);
            DWORD mask = 0;
            lineSet(set, mask, dc);
            if (mask) add(new CODPropertyCommand(m_pModel, set, mask), having(full, OD_PROP_LINE));
        }
        m_pLineData->enabled = enabled;
    }
    if (m_pLabelPage && m_pLabelData) {
        using D = CODLabelCompPPData;
        D& d = *m_pLabelData;
        m_pLabelPage->ReadBack(d);
        if (d.enabled) {
            // The label page can yield three commands, because the enable switch, the orientation
            // and the line orientation are separate properties. Each has its own list of
            // components.
            if (d.flags[D::Enable])
                add(new CODPropertyCommand(m_pModel, CODBoolProperty(OD_PROP_ENABLE_TEXT_ORIENTATION, d.enable)),
                    having(full, OD_PROP_ENABLE_TEXT_ORIENTATION));
            CODOrientationProperties set(OD_PROP_ORIENTATION);
            DWORD mask = 0;
            orientationSet(set, mask);
            if (mask) add(new CODPropertyCommand(m_pModel, set, mask), having(full, OD_PROP_ORIENTATION));
            if (d.flags[D::PercentAlong] || d.flags[D::Distance])
                add(new LineOrientationCommand(m_pModel, d.flags[D::PercentAlong], d.percentAlong, d.flags[D::Distance],
                                               d.distance),
                    having(full, OD_PROP_LINE_ORIENTATION));
        }
        d.enabled = enabled;
    }
    // Custom pages fill their command themselves. They get m_components unfiltered, the same list
    // that Prepare showed them, and are skipped when they report no changes.
    for (IODCustomPP* page : m_custom) {
        if (!page->HasChanges()) continue;
        auto* c = new CODPropertyCommand(m_pModel);
        c->SetComponents(m_components);
        page->AddChanges(c, m_components);
        macro->AddCommand(c);
    }
    // An empty macro is freed here instead of being returned, so it does not become an undo step
    // that does nothing.
    if (macro->GetCommandCount() == 0) return nullptr;
    return macro.release();
}

// ---- buttons ----

bool CODCompPropSheet::validate(CString* message) {
    for (CODCompPropPage* p : m_pages) {
        CString text;
        if (p->IsWindowOpen() && !p->OnKillActive(text)) {
            if (message) *message = text;
            return false;
        }
    }
    return true;
}

// Takes over the command: the sheet's history keeps it when it succeeds, and it is deleted here
// when it fails. The inner block gives the model its own history back before that.
BOOL CODCompPropSheet::Do(CMvcCommand* command) {
    if (!command) return FALSE;
    BOOL done;
    {
        HistorySwap swap(m_pModel, &m_transactions);
        done = m_transactions.Do(command);
    }
    if (!done) delete command;
    return done;
}

// Nothing is built or run if a page refuses its input. Otherwise each Apply that builds a command
// passes it to the sheet's history, where OnCancel and OnOK find it later.
BOOL CODCompPropSheet::OnApplyNow(CString* message) {
    if (!validate(message)) return FALSE;
    m_bApplied = TRUE;
    if (CODMacroCommand* c = BuildCommand()) Do(c);
    for (CODCompPropPage* p : m_pages) p->SetModified(FALSE);
    redraw(m_pViewport);
    return TRUE;
}

void CODCompPropSheet::OnCancel() {
    {
        // Undo needs the swap as much as Do, so that whatever the commands log while going back
        // also stays out of the model's history.
        HistorySwap swap(m_pModel, &m_transactions);
        // Goes back from the newest command to the oldest. The break matters: a failed Undo may
        // leave its command in place, and the loop would then not end.
        while (m_transactions.PeekUndo())
            if (!m_transactions.Undo()) break;
    }
    m_transactions.Reset();
}

BOOL CODCompPropSheet::OnOK(CString* message) {
    if (!validate(message)) return FALSE;
    // What was applied is undone before the final command is built, so it starts from the original
    // state. After two Applies and an OK the model's history gets one step, not three. Validation
    // comes first, so a refused page leaves the applied changes standing.
    OnCancel();
    if (CODMacroCommand* c = BuildCommand()) {
        // The model pointer needs no test here, as BuildCommand answers null without one. The
        // model keeps the command when it succeeds, and on failure it is still ours to delete.
        if (!m_pModel->Do(c)) delete c;
    }
    redraw(m_pViewport);
    return TRUE;
}

// ---- the default sheet ----

CODDefPropSheet::CODDefPropSheet(const std::vector<SmartPtr<CODProperty>>& container, CODViewport* viewport,
                                 const CString& caption)
    : CODCompPropSheet(CODComponentSet(), viewport, caption, OD_PP_DEFAULTS), m_container(container) {}

CODDefPropSheet::CODDefPropSheet(CODViewport* viewport, UINT captionId)
    : CODDefPropSheet(viewport ? viewport->GetDefaultProperties() : std::vector<SmartPtr<CODProperty>>(), viewport,
                      CString(DialogString(captionId))) {}

CODDefPropSheet::~CODDefPropSheet() = default;

// Follows the order of the base sheet but collects from the container instead of components. It
// offers no Apply button and does not touch the custom pages.
BOOL CODDefPropSheet::Prepare() {
    if (m_bPrepared) return TRUE;
    m_bPrepared = true;
    m_bShowApply = FALSE;
    CollectContainerProperties(m_dwMask);
    makePages();
    return TRUE;
}

void CODDefPropSheet::CollectContainerProperties(DWORD mask) {
    // The four general values are plain members rather than properties in the container, so they
    // are saved separately for restore.
    m_strSavedName = m_strDefName;
    m_strSavedType = m_strDefType;
    m_bSavedTransparent = m_bDefTransparent;
    m_crSavedTransparent = m_crDefTransparent;
    if (mask & OD_PP_GENERAL) {
        m_pGeneralData = std::make_unique<CODGeneralCompPPData>();
        m_pGeneralData->enabled = canEditProps();
        m_pGeneralData->name = m_strDefName;
        m_pGeneralData->type = m_strDefType;
        if (mask & OD_PP_IMAGE) {
            m_pGeneralData->transparent = m_bDefTransparent;
            m_pGeneralData->transparentColor = m_crDefTransparent;
        }
        m_pGeneralData->SetAll(TRUE);
    }
    // Pairs a clone with a bare pointer to the original. The original stays alive through the
    // container, and restore later writes the clone's values back into it.
    auto snapshot = [&](CODProperty* p) { m_snapshots.emplace_back(SmartPtr<CODProperty>(p->Clone()), p); };
    for (const auto& sp : m_container) {
        CODProperty* p = sp.get();
        if (!p) continue;
        // A property is copied and collected only if its page was asked for; otherwise it falls
        // through the chain untouched. The snapshot holds the values as they were before a page
        // could change them.
        if (auto* f = dynamic_cast<CODFontProperties*>(p); f && (mask & OD_PP_FONT)) {
            snapshot(p);
            collectFont(*f);
        } else if (auto* l = dynamic_cast<CODLineProperties*>(p); l && (mask & OD_PP_LINE)) {
            snapshot(p);
            collectLine(*l);
        } else if (auto* fi = dynamic_cast<CODFillProperties*>(p); fi && (mask & OD_PP_FILL)) {
            snapshot(p);
            collectFill(*fi);
        } else if (auto* e = dynamic_cast<CODEditProperties*>(p); e && (mask & OD_PP_EDIT)) {
            snapshot(p);
            collectEdit(*e, true);
        } else if (auto* o = dynamic_cast<CODOrientationProperties*>(p); o && (mask & OD_PP_LABELS)) {
            snapshot(p);
            collectOrientation(*o);
        }
    }
    // A second pass is needed because the switch may stand ahead of the orientation set in the
    // container, when collectEnable would still find no label data. The first switch found
    // decides.
    if (m_pLabelData)
        for (const auto& sp : m_container)
            if (auto* b = dynamic_cast<CODBoolProperty*>(sp.get()); b && b->GetId() == OD_PROP_ENABLE_TEXT_ORIENTATION) {
                collectEnable(b->GetBoolValue());
                break;
            }
}

// Writes the pages straight into the default values, without a command or an undo step. Going back
// is left to restore and its snapshots.
void CODDefPropSheet::ApplyToContainer() {
    if (m_pGeneralPage && m_pGeneralData) {
        using D = CODGeneralCompPPData;
        m_pGeneralPage->ReadBack(*m_pGeneralData);
        const D& d = *m_pGeneralData;
        if (d.enabled) {
            if (d.flags[D::Name]) m_strDefName = d.name;
            if (d.image) {
                if (d.flags[D::Transparent]) m_bDefTransparent = d.transparent;
                if (d.flags[D::Color]) m_crDefTransparent = d.transparentColor;
            }
        }
    }
    // Font sizes and line widths are set against a screen context here, where BuildCommand uses
    // the view's. It lives to the end of the method because two of the fill functions below use
    // it.
    const std::unique_ptr<CDC> screen = CreateScreenCompatibleDC();
    // A page read back; when it is enabled, the set it fills goes to every property of the
    // set's kind in the container. Answers whether it went.
    auto apply = [&](auto* page, auto& data, auto set, auto&& fill) {
        if (!page || !data) return false;
        page->ReadBack(*data);
        if (!data->enabled) return false;
        DWORD mask = 0;
        fill(set, mask);
        using T = decltype(set);
        // T is the plain type of the set, as set is taken by value. Null entries need no test
        // because the cast yields null for them, and fields outside the mask keep their value in
        // the container.
        for (const auto& sp : m_container)
            if (auto* p = dynamic_cast<T*>(sp.get())) p->UpdateFrom(&set, mask);
        return true;
    };
    apply(m_pEditPage, m_pEditData, CODEditProperties(OD_PROP_EDIT),
          [&](CODEditProperties& set, DWORD& mask) { editSet(set, mask); });
    apply(m_pFontPage, m_pFontData, CODFontProperties(OD_PROP_FONT),
          [&](CODFontProperties& set, DWORD& mask) { fontSet(set, mask, screen.get()); });
    apply(m_pFillPage, m_pFillData, CODFillProperties(OD_PROP_FILL),
          [&](CODFillProperties& set, DWORD& mask) { fillSet(set, mask); });
    apply(m_pLinePage, m_pLineData, CODLineProperties(OD_PROP_LINE),
          [&](CODLineProperties& set, DWORD& mask) { lineSet(set, mask, screen.get()); });
    // The enable switch is a bool property outside the orientation set, so the mask cannot carry
    // it. It is written separately, and only when the label page was there and enabled.
    if (apply(m_pLabelPage, m_pLabelData, CODOrientationProperties(OD_PROP_ORIENTATION),
              [&](CODOrientationProperties& set, DWORD& mask) { orientationSet(set, mask); }))
        for (const auto& sp : m_container)
            if (auto* b = dynamic_cast<CODBoolProperty*>(sp.get()); b && b->GetId() == OD_PROP_ENABLE_TEXT_ORIENTATION)
                b->SetValue(static_cast<int>(m_pLabelData->enable));
}

void CODDefPropSheet::restore() {
    m_strDefName = m_strSavedName;
    m_strDefType = m_strSavedType;
    m_bDefTransparent = m_bSavedTransparent;
    m_crDefTransparent = m_crSavedTransparent;
    // The full mask copies the values back into the same objects instead of replacing them, so
    // pointers to the properties stay valid. The snapshots are kept, and restore can run more than
    // once.
    for (auto& [snapshot, original] : m_snapshots) original->UpdateFrom(snapshot.get(), 0xFFFFFFFF);
}

// Does not call restore first, so a second Apply writes over the result of the first. The
// snapshots still hold the values from before either.
BOOL CODDefPropSheet::OnApplyNow(CString* message) {
    if (!validate(message)) return FALSE;
    m_bApplied = TRUE;
    ApplyToContainer();
    return TRUE;
}

void CODDefPropSheet::OnCancel() {
    // Without an earlier Apply the container has not been written to, and there is nothing to put
    // back.
    if (m_bApplied) restore();
}

BOOL CODDefPropSheet::OnOK(CString* message) {
    if (!validate(message)) return FALSE;
    // Starting again from the snapshots makes the result depend on the pages as they are now, not
    // on earlier Applies. If none took place, this writes back the values already there.
    restore();
    ApplyToContainer();
    return TRUE;
}
