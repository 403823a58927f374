// The yardstick for the console modes: the smallest Qt Core program, which
// prints one line through QTextStream as `--version` does.
#include <QTextStream>

int main() {
    QTextStream(stdout) << "hello\n";
    return 0;
}
