// The page's document: a tolerant HTML reader into a small tree. Plain C++
// over bytes (no system headers), so that it also builds for the fuzzer.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cefimpl {

struct Node {
    int id = 0;
    int type = 1;                      // 1 element, 3 text, 8 comment, 9 document
    std::string tag;                   // lower case
    std::vector<std::pair<std::string, std::string>> attrs;
    std::string text;                  // text and comment nodes
    std::string value;                 // form controls
    bool valueSet = false;
    bool held = false;                 // script has held it (it may still reach it)
    Node* parent = nullptr;
    std::vector<Node*> children;
    const std::string* Attr(const std::string& name) const;
    void SetAttr(const std::string& name, const std::string& v);
    void RemoveAttr(const std::string& name);
};

// Visits n and every node under it, parents before children and children in
// order, without recursion: a page can nest elements as deep as it likes
// through the page objects. Stops at the first node for which visit answers
// true and returns it; null when none did.
Node* FindInTree(Node* n, const std::function<bool(Node*)>& visit);

class Document
{
public:
    Document();
    Node* root() { return root_; }
    Node* NewNode(int type, const std::string& tag);
    Node* Find(int id);
    // Frees every tree of nodes apart from the document none of whose nodes
    // script has held, or the embedder (kept answers true): nothing can reach
    // them any more. freed hears of each id first. Only between turns of
    // script, when nothing of them is on a stack. Cheap unless the nodes have
    // doubled since the last sweep.
    void Sweep(const std::function<bool(int)>& kept, const std::function<void(int)>& freed);
    size_t NodeCount() const { return nodes_.size(); }
    Node* ById(const std::string& id);
    Node* FirstTag(const std::string& tag);
    void ByTag(const std::string& tag, std::vector<Node*>& out);
    void Parse(const std::string& html, Node* into);   // tolerant: never fails
    std::string Text(Node* n);                          // textContent
    std::string Markup(Node* n, bool outer);
    std::string Title();
    void SetTitle(const std::string& t);
    bool Editable(Node* n);
    std::string ControlValue(Node* n);
    int focused = 0;
    std::string url;
    std::string source;
private:
    std::unordered_map<int, std::unique_ptr<Node>> nodes_;   // by id: a freed node's id finds nothing
    Node* root_;
    size_t sweptCount_ = 0;   // nodes left by the last sweep
};


}  // namespace cefimpl
