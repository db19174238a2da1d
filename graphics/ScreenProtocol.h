// The screen protocol: what the application calls on every mode object and overlay. Each
// screen implements the operations it needs; the rest do nothing.
#pragma once

#include "platform/PixelSurface.h"

class CScreenObject {
public:
    virtual ~CScreenObject() = default;
    virtual void OnMouseMove(int /*x*/, int /*y*/) {}
    virtual void OnLButtonDown(int /*x*/, int /*y*/) {}
    virtual void OnLButtonUp(int /*x*/, int /*y*/) {}
    virtual void OnRButtonDown() {}
    virtual void OnKeyDown(int /*key*/) {}
    virtual void OnKeyUp(int /*key*/) {}
    virtual void OnWheelUp() {}
    virtual void OnWheelDown() {}
    // Mode objects return the next mode.
    virtual int Update() { return 0; }
    virtual void FlushDirty() {}
    virtual HRESULT_T Draw(CPixelSurface* /*target*/) { return TB_OK; }
    virtual void CreateSurfaces() {}
    virtual void ReleaseSurfaces() {}
    virtual void RestoreSurfaces() {}
};
