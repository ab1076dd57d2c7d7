/*
 * Defines the two static tables of VyroEvdevKeyboardHandler, with one key mapping and one compose
 * rule.
 */
#ifndef VYROEVDEVKEYBOARDHANDLER_DEFAULTMAP_H
#define VYROEVDEVKEYBOARDHANDLER_DEFAULTMAP_H

const VyroKeyboardMap::Mapping VyroEvdevKeyboardHandler::s_keymap_default[] = {
    {  16, 0x0071, 0x00000051, 0x00, 0x02, 0x0000 },
};

const VyroKeyboardMap::Composing VyroEvdevKeyboardHandler::s_keycompose_default[] = {
    { 0x0060, 0x0041, 0x00c0 },
};

#endif
