// Formatted text into a GtkTextView: one tag per distinct set of
// attributes, kept in the buffer's tag table for the life of the view.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/gtk_dialog_host.h"
#include "platform/posix/gtk_display_loss.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {

// Tags are named after their attributes so that runs that look alike share
// one tag.
std::string tagName(const TextAttributes& attributes)
{
    // A "-" in this place means no colour. The buffer holds six hex digits and the terminator. For
    // example, bold and underline at 24 half-points, colour (255, 0, 0) and font Arial give the
    // name "run:bu:24:ff0000:Arial".
    char color[16] = "-";
    if (attributes.color) {
        std::snprintf(color, sizeof color, "%02x%02x%02x", attributes.color->red,
                      attributes.color->green, attributes.color->blue);
    }
    return std::string("run:") + (attributes.bold ? "b" : "") + (attributes.italic ? "i" : "") +
           (attributes.underline ? "u" : "") + ":" + std::to_string(attributes.halfPoints) + ":" +
           color + ":" + toUtf8(attributes.fontName);
}

// A run with everything it needs as text, made before the toolkit is
// called.
struct PreparedRun {
    std::string text;
    std::string tagName;
    std::string family;
    const TextAttributes* attributes = nullptr;
};

// Empty runs are dropped. Each prepared run points at the attributes inside `text`, so `text` must
// outlive the returned vector.
std::vector<PreparedRun> prepareRuns(const FormattedText& text)
{
    std::vector<PreparedRun> runs;
    for (const TextRun& run : text.runs) {
        if (!run.text.empty()) {
            runs.push_back({toUtf8(run.text), tagName(run.attributes),
                            toUtf8(run.attributes.fontName), &run.attributes});
        }
    }
    return runs;
}

// Inside gtk::callToolkit().
GtkTextTag* tagFor(GtkTextBuffer* buffer, const PreparedRun& run)
{
    GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer);
    // A tag with this name was made from the same attributes by an earlier run or fill, so it is
    // reused as it is.
    if (GtkTextTag* existing = gtk_text_tag_table_lookup(table, run.tagName.c_str())) {
        return existing;
    }
    const TextAttributes& attributes = *run.attributes;
    GtkTextTag* tag = gtk_text_buffer_create_tag(buffer, run.tagName.c_str(), nullptr);
    if (attributes.bold) {
        g_object_set(tag, "weight", PANGO_WEIGHT_BOLD, nullptr);
    }
    if (attributes.italic) {
        g_object_set(tag, "style", PANGO_STYLE_ITALIC, nullptr);
    }
    if (attributes.underline) {
        g_object_set(tag, "underline", PANGO_UNDERLINE_SINGLE, nullptr);
    }
    // A value of 0 leaves the size unset. Half-points are halved, so 24 becomes 12.0 points and 21
    // becomes 10.5.
    if (attributes.halfPoints > 0) {
        g_object_set(tag, "size-points", attributes.halfPoints / 2.0, nullptr);
    }
    if (!run.family.empty()) {
        g_object_set(tag, "family", run.family.c_str(), nullptr);
    }
    if (attributes.color) {
        // Each channel is scaled from 0..255 to 0.0..1.0, fully opaque; for example, 128 becomes
        // about 0.502.
        GdkRGBA rgba{attributes.color->red / 255.0, attributes.color->green / 255.0,
                     attributes.color->blue / 255.0, 1.0};
        g_object_set(tag, "foreground-rgba", &rgba, nullptr);
    }
    return tag;
}

}  // namespace

void fillTextView(GtkTextView* view, const FormattedText& text)
{
    const std::vector<PreparedRun> runs = prepareRuns(text);
    gtk::callToolkit([&] {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
        // Only the text is cleared. Tags made by earlier fills stay in the tag table and are found
        // again by tagFor.
        gtk_text_buffer_set_text(buffer, "", 0);
        GtkTextIter end;
        for (const PreparedRun& run : runs) {
            gtk_text_buffer_get_end_iter(buffer, &end);
            // Each run is appended at the buffer's current end. Its byte length is given, so the
            // UTF-8 text is inserted in full with its tag.
            gtk_text_buffer_insert_with_tags(buffer, &end, run.text.c_str(),
                                             static_cast<gint>(run.text.size()),
                                             tagFor(buffer, run), nullptr);
        }
        GtkTextIter start;
        gtk_text_buffer_get_start_iter(buffer, &start);
        // Leaves the cursor at the start, not after the last run inserted.
        gtk_text_buffer_place_cursor(buffer, &start);
    });
}

}  // namespace platform
