; The Windows installer: a per-user install (no administrator prompt) of the
; folder that scripts/windows-deploy collects, with a Start menu entry, the
; .orvalis file type with its icon, orvalisctl on the user's PATH, and an
; uninstaller that takes all of it away again.
;
;   makensis -DDEPLOY=folder -DUSER_PATH=user-path.exe -DOUTFILE=Orvalis-1.0.0-setup.exe -DVERSION=1.0.0 orvalis.nsi
;
; USER_PATH is the helper that edits the user's PATH (src/setup): NSIS's own
; strings hold 1,024 characters, and a PATH can be 32 times longer.

; A 64-bit installer for the 64-bit programs (Wine here runs no 32-bit code).
Target amd64-unicode
!include "WinMessages.nsh"

!ifndef VERSION
  !define VERSION "1.0.0"
!endif

Name "Orvalis"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Orvalis"
InstallDirRegKey HKCU "Software\Taskeln\Orvalis\Install" "Folder"
SetCompressor /SOLID lzma
Icon "${DEPLOY}\keyboard_icon.ico"
UninstallIcon "${DEPLOY}\keyboard_icon.ico"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvalis"
!define FILE_TYPE "Taskeln.Orvalis.Configuration"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Adds the install folder to the user's PATH, or takes it out again
; (ACTION is add or remove), through the helper unpacked for the moment:
; the value is read and written whole, whatever its length, and left alone
; when it cannot be. What the helper did goes into the log.
!macro EDIT_USER_PATH ACTION
  InitPluginsDir
  File "/oname=$PLUGINSDIR\user-path.exe" "${USER_PATH}"
  nsExec::ExecToStack '"$PLUGINSDIR\user-path.exe" ${ACTION} "$INSTDIR"'
  Pop $0
  Pop $1
  StrCmp $0 "error" 0 +3
    DetailPrint "The user's PATH was left unchanged: its helper did not start."
    Goto +2
    DetailPrint "$1"
  Delete "$PLUGINSDIR\user-path.exe"
!macroend

; Tells running programs (Explorer, new terminals) that the settings changed.
!macro BROADCAST_SETTINGS_CHANGE
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=500
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend

Section "Orvalis"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File /r "${DEPLOY}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "Software\Taskeln\Orvalis\Install" "Folder" "$INSTDIR"

  CreateDirectory "$SMPROGRAMS\Orvalis"
  CreateShortCut "$SMPROGRAMS\Orvalis\Orvalis.lnk" "$INSTDIR\orvalis.exe" "" "$INSTDIR\keyboard_icon.ico"
  CreateShortCut "$SMPROGRAMS\Orvalis\Orvalis Switcher.lnk" "$INSTDIR\orvalis-switcher.exe" "" "$INSTDIR\keyboard_icon.ico"

  ; .orvalis files open in Orvalis and show its icon.
  WriteRegStr HKCU "Software\Classes\.orvalis" "" "${FILE_TYPE}"
  WriteRegStr HKCU "Software\Classes\${FILE_TYPE}" "" "Orvalis configuration"
  WriteRegStr HKCU "Software\Classes\${FILE_TYPE}\DefaultIcon" "" "$INSTDIR\keyboard_icon.ico"
  WriteRegStr HKCU "Software\Classes\${FILE_TYPE}\shell\open\command" "" '"$INSTDIR\orvalis.exe" "%1"'

  ; orvalisctl from any terminal: the folder joins the user's own PATH once.
  !insertmacro EDIT_USER_PATH add

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Orvalis"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Taskeln"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\keyboard_icon.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  !insertmacro BROADCAST_SETTINGS_CHANGE
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ; The uninstaller removes only what the installer put there.
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\tls"
  RMDir /r "$INSTDIR\imageformats"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\orvalis.exe"
  Delete "$INSTDIR\orvalisctl.exe"
  Delete "$INSTDIR\orvalis-switcher.exe"
  ; Start at Login, if the switcher was asked to.
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "Orvalis Switcher"
  Delete "$INSTDIR\keyboard_icon.ico"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  RMDir /r "$SMPROGRAMS\Orvalis"

  ReadRegStr $0 HKCU "Software\Classes\.orvalis" ""
  StrCmp $0 "${FILE_TYPE}" 0 +2
    DeleteRegKey HKCU "Software\Classes\.orvalis"
  DeleteRegKey HKCU "Software\Classes\${FILE_TYPE}"

  !insertmacro EDIT_USER_PATH remove

  DeleteRegKey HKCU "Software\Taskeln\Orvalis\Install"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  !insertmacro BROADCAST_SETTINGS_CHANGE
SectionEnd
