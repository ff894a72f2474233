; The Windows installer: the program in its folder, a Start menu entry, an
; uninstaller listed among the installed programs, and, if the user keeps it
; ticked, "Kalvenor.dat" files opened by the program. Made by
; scripts/package-windows.sh, which passes VERSION, STAGE (the installed
; files), ICON and OUTFILE.
; A 64-bit installer for a 64-bit program (it also runs where 32-bit programs cannot).
Target amd64-unicode
!include "MUI2.nsh"

!define APP "Калвенор"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kalvenor"
!define PROG_ID "Kalvenor.Register"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Kalvenor"
InstallDirRegKey HKLM "Software\Kalvenor" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\kalvenor.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Bulgarian"

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "${APP}" SectionProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  SetShellVarContext all
  CreateShortCut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\kalvenor.exe" "" "$INSTDIR\kalvenor.exe" 0
  WriteRegStr HKLM "Software\Kalvenor" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Kalvenor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kalvenor.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; Offered in "Open with" for .dat files, which many programs use.
  WriteRegStr HKLM "Software\Classes\${PROG_ID}" "" "Регистър на ${APP}"
  WriteRegStr HKLM "Software\Classes\${PROG_ID}\DefaultIcon" "" "$INSTDIR\kalvenor.exe,0"
  WriteRegStr HKLM "Software\Classes\${PROG_ID}\shell\open\command" "" '"$INSTDIR\kalvenor.exe" "%1"'
  WriteRegStr HKLM "Software\Classes\.dat\OpenWithProgids" "${PROG_ID}" ""
SectionEnd

; The program becomes the one that opens .dat files only where the user keeps this ticked.
Section "Отваряне на файловете .dat (Kalvenor.dat) с ${APP}" SectionAssociation
  ReadRegStr $0 HKLM "Software\Classes\.dat" ""
  WriteRegStr HKLM "Software\Kalvenor" "PreviousDatType" "$0"
  WriteRegStr HKLM "Software\Classes\.dat" "" "${PROG_ID}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${APP}.lnk"
  ; Only the files the installer put there: a register kept in the folder stays.
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\kalvenor.exe"
  Delete "$INSTDIR\kalvenor.ico"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ReadRegStr $0 HKLM "Software\Classes\.dat" ""
  StrCmp $0 "${PROG_ID}" 0 +3
    ReadRegStr $1 HKLM "Software\Kalvenor" "PreviousDatType"
    WriteRegStr HKLM "Software\Classes\.dat" "" "$1"
  DeleteRegValue HKLM "Software\Classes\.dat\OpenWithProgids" "${PROG_ID}"
  DeleteRegKey HKLM "Software\Classes\${PROG_ID}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\Kalvenor"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

LangString DESC_Program ${LANG_BULGARIAN} "Програмата, библиотеките на Qt и менюто Старт."
LangString DESC_Association ${LANG_BULGARIAN} "Двойното щракване върху файл .dat го отваря с ${APP}. Без тази отметка ${APP} само се предлага в „Отвори с“."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionProgram} $(DESC_Program)
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionAssociation} $(DESC_Association)
!insertmacro MUI_FUNCTION_DESCRIPTION_END
