#pragma once

// Home and End move the scrolled view that has the keyboard to its start and its end, as Page
// Up and Page Down move it a page: the page or list under the pointer after a click, a list
// inside a page when the list itself scrolls, else the page around it. A view that gives the
// keys a meaning of its own (a text field, an item view, a reader) keeps them. Installed once
// per application; later calls do nothing.
void installScrollKeys();
