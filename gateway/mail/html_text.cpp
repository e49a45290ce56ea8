#include "gateway/mail/html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>

#include "gateway/mail/mail_message.h"

namespace kestrani {

namespace {

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// libxml2 sets up its globals once for the process, before the first parse (a function-local
// static: thread-safe).
void EnsureLibxml() {
  static const bool ready = [] {
    xmlInitParser();
    return true;
  }();
  (void)ready;
}

XmlDocPtr ParseHtml(std::string_view html) {
  if (html.empty() || html.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
  EnsureLibxml();
  constexpr int kOptions =
      HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
  return XmlDocPtr(
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", kOptions));
}

std::string_view NameOf(const xmlNode* node) {
  return node->name == nullptr ? std::string_view()
                               : std::string_view(reinterpret_cast<const char*>(node->name));
}

bool IsOneOf(std::string_view name, const std::string_view* first, const std::string_view* last) {
  return std::find(first, last, name) != last;
}

// libxml2 gives HTML element names in lower case.
bool IsBlockElement(std::string_view name) {
  constexpr std::array<std::string_view, 19> kBlocks = {
      "p",  "div", "br", "li",    "tr",         "h1", "h2",  "h3",      "h4",     "h5",
      "h6", "ul",  "ol", "table", "blockquote", "hr", "pre", "section", "article"};
  return IsOneOf(name, kBlocks.begin(), kBlocks.end());
}

// A table's cells stand apart: a blank between them, so that their words do not run together.
bool IsCellElement(std::string_view name) {
  return name == "td" || name == "th";
}

// Elements whose content is no text of the mail.
bool IsHiddenElement(std::string_view name) {
  constexpr std::array<std::string_view, 4> kHidden = {"script", "style", "head", "title"};
  return IsOneOf(name, kHidden.begin(), kHidden.end());
}

// The text as it is made: a line break or a blank between pieces is held until text follows
// it, so that none stands at the ends and a run of them is one.
class TextOut {
 public:
  void Break() { pending_ = out_.empty() ? kNothing : kLine; }
  void Blank() {
    if (!out_.empty() && pending_ == kNothing) pending_ = kBlank;
  }

  // Inside a pre element (they may nest) the source's line ends are the text's.
  void Preformatted(bool start) {
    if (start) {
      ++preformatted_;
    } else if (preformatted_ > 0) {
      --preformatted_;
    }
  }

  // A text node's content: line ends and tabs are blanks in HTML source, and so is a no-break
  // space for a pager.
  void Text(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\n' && preformatted_ > 0) {
        Break();
      } else if (c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f') {
        Blank();
      } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
        Blank();
        ++i;
      } else {
        Put(c);
      }
    }
  }

  std::string Take() { return ValidUtf8(out_); }

 private:
  enum Pending { kNothing, kBlank, kLine };

  void Put(char c) {
    if (pending_ == kLine) out_ += '\n';
    if (pending_ == kBlank) out_ += ' ';
    pending_ = kNothing;
    out_ += c;
  }

  std::string out_;
  Pending pending_ = kNothing;
  int preformatted_ = 0;
};

// What an element stands for at its start and at its end.
void Bound(const xmlNode* node, bool start, TextOut& out) {
  const std::string_view name = NameOf(node);
  if (name == "pre") out.Preformatted(start);
  if (IsBlockElement(name)) {
    out.Break();
  } else if (IsCellElement(name)) {
    out.Blank();
  }
}

// The node's own text, or its start; whether its children are to be read.
bool Enter(const xmlNode* node, TextOut& out) {
  switch (node->type) {
    case XML_TEXT_NODE:
      if (node->content != nullptr) out.Text(reinterpret_cast<const char*>(node->content));
      return false;
    case XML_ELEMENT_NODE:
      if (IsHiddenElement(NameOf(node))) return false;
      Bound(node, true, out);
      return true;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      return true;
    default:  // a comment, a processing instruction, a DTD: no text
      return false;
  }
}

void Leave(const xmlNode* node, TextOut& out) {
  if (node->type == XML_ELEMENT_NODE && !IsHiddenElement(NameOf(node))) Bound(node, false, out);
}

// Every node under root in document order, along the tree's own links: no recursion, no stack.
void Walk(const xmlNode* root, TextOut& out) {
  const xmlNode* node = root;
  while (node != nullptr) {
    if (Enter(node, out) && node->children != nullptr) {
      node = node->children;
      continue;
    }
    for (;;) {
      Leave(node, out);
      if (node == root) return;
      if (node->next != nullptr) {
        node = node->next;
        break;
      }
      node = node->parent;
      if (node == nullptr) return;
    }
  }
}

}  // namespace

std::string HtmlText(std::string_view html) {
  const XmlDocPtr doc = ParseHtml(html);
  if (!doc) return {};
  TextOut out;
  Walk(reinterpret_cast<const xmlNode*>(doc.get()), out);
  return out.Take();
}

}  // namespace kestrani
