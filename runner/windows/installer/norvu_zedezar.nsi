; The per-user installer of the Windows program: no administrator rights, the program in the
; user's own Programs folder, a Start-menu entry, and an uninstaller that removes the program but
; never the user's entries in the Credential Manager (this device's password, saved devices).
;   makensis -DVERSION=X.Y.Z -DSOURCE=FOLDER -DFILES=FILES.nsh -DOUTPUT=FILE norvu_zedezar.nsi
; FILES holds the macros that install and remove FOLDER's files one by one (file_commands.cmake).
; A 64-bit installer, as the program is: it also runs where 32-bit programs do not.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include LogicLib.nsh
!include "${FILES}"

!define NAME "Norvu Zedezar"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\NorvuZedezar"
; Held by every process of the program for its life (app/platform/windows/named_mutex.h).
!define RUNNING_MUTEX "Local\NorvuZedezar.Running.09C7A15E"
!define SYNCHRONIZE 0x00100000

Name "${NAME}"
OutFile "${OUTPUT}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
Icon "${SOURCE}\norvu_zedezar.ico"
UninstallIcon "${SOURCE}\norvu_zedezar.ico"
LicenseData "licence.txt"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "FileDescription" "${NAME} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) 2026 Norvu Zedezar"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Files in use can be neither replaced nor removed, and a folder left half replaced runs no
; more: nothing is touched while the program runs. The user is asked to close it; a silent run
; fails with error level 2. Asked again when the work starts, as the program may have been
; started while the pages were shown.
!macro WAIT_FOR_PROGRAM_CLOSED un
    Function ${un}WaitForProgramClosed
        check:
        System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${RUNNING_MUTEX}") p .r0'
        ${If} $0 P= 0
            Return
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p r0)'
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "${NAME} is running. Close its main window, every viewer window and norvu_cli, then choose Retry." \
            /SD IDCANCEL IDRETRY check
        SetErrorLevel 2
        Quit
    FunctionEnd
!macroend
!insertmacro WAIT_FOR_PROGRAM_CLOSED ""
!insertmacro WAIT_FOR_PROGRAM_CLOSED "un."

Function .onInit
    Call WaitForProgramClosed
FunctionEnd

Function un.onInit
    Call un.WaitForProgramClosed
FunctionEnd

Section "Install"
    Call WaitForProgramClosed
    SetShellVarContext current
    !insertmacro INSTALL_FILES
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\norvu_zedezar.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\norvu_zedezar.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    Call un.WaitForProgramClosed
    SetShellVarContext current
    Delete "$SMPROGRAMS\${NAME}.lnk"
    ; The folder may be one of the user's, with their own files: only the files the installer
    ; wrote go, then each of its folders and the folder itself once empty.
    !insertmacro UNINSTALL_FILES
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
