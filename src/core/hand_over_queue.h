#pragma once

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace tervak::core {

// Values handed from any number of threads to one that takes them all at
// once, in the order they were pushed. Pushing takes no lock and never waits
// for the taker: the file jobs report through it while the taker writes to a
// pipe or a page that may be slow. The values wait in a list that the taker
// empties whole, so neither side ever removes a single node and no node is
// reused while another thread still looks at it.
template<class T>
class HandOverQueue {
public:
    HandOverQueue() = default;
    ~HandOverQueue() { release(m_newest.exchange(nullptr)); }
    HandOverQueue(HandOverQueue const&) = delete;
    HandOverQueue& operator=(HandOverQueue const&) = delete;

    // Queues one value; true when nothing waited before it.
    bool push(T value)
    {
        auto* const node = new Node { std::move(value), m_newest.load() };
        while (!m_newest.compare_exchange_weak(node->older, node)) { }
        return node->older == nullptr;
    }

    // Everything that waits, oldest first; the queue is then empty.
    std::vector<T> take_all()
    {
        Node* node = m_newest.exchange(nullptr);
        std::vector<T> taken;
        while (node) {
            taken.push_back(std::move(node->value));
            delete std::exchange(node, node->older);
        }
        std::reverse(taken.begin(), taken.end());
        return taken;
    }

    bool empty() const { return m_newest.load() == nullptr; }

private:
    struct Node {
        T value;
        Node* older;
    };

    static void release(Node* node)
    {
        while (node)
            delete std::exchange(node, node->older);
    }

    std::atomic<Node*> m_newest { nullptr };
};

} // namespace tervak::core
