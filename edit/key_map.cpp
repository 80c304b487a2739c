#include "edit/key_map.h"

int noteSemitone(int key) {
    switch (key) {
    case 'E':
        return 0;
    case '4':
        return 1;
    case 'R':
        return 2;
    case '5':
        return 3;
    case 'T':
        return 4;
    case 'Y':
        return 5;
    case '7':
        return 6;
    case 'U':
        return 7;
    case '8':
        return 8;
    case 'I':
        return 9;
    case '9':
        return 10;
    case 'O':
        return 11;
    case 'P':
        return 12;
    default:
        return -1;
    }
}

int drumNumber(int key) {
    switch (key) {
    case '1':
        return 1;
    case '2':
        return 2;
    case '0':
        return 3;
    case '3':
        return 4;
    default:
        return -1;
    }
}
