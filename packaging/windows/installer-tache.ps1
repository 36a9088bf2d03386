<#
.SYNOPSIS
Inscrit Orbiloge comme tâche planifiée : lancé au démarrage de Windows sous
le compte donné, jamais arrêté, relancé dans les 5 minutes s'il s'est arrêté,
même sur batterie.

.DESCRIPTION
À lancer dans un PowerShell ouvert en tant qu'administrateur, depuis le
dossier d'Orbiloge (C:\Orbiloge), où se trouvent orbiloge.exe et orbiloge.ini.
La base est d'abord vérifiée avec « orbiloge.exe --check », sous le compte
qui lance le script ; la commande runas qui refait la vérification sous le
compte de la tâche est affichée à la fin. Le mot de passe
Windows du compte est demandé ; il n'est gardé que par le Planificateur de
tâches. Relancer le script remplace la tâche.

.EXAMPLE
Dans PowerShell ouvert en tant qu'administrateur :
powershell -ExecutionPolicy Bypass -File C:\Orbiloge\installer-tache.ps1 -Compte 'BILLETTERIE\guichet' -Base '\\SERVEUR\Corvala\corvala.mdb'
#>
param(
    # Le compte Windows sous lequel Orbiloge tourne (jamais SYSTEM, qui
    # n'atteint pas les dossiers partagés).
    [Parameter(Mandatory = $true)] [string] $Compte,
    # Le fichier de la billetterie, en chemin UNC s'il est sur un serveur.
    [Parameter(Mandatory = $true)] [string] $Base,
    [int] $Jours = 7,
    [int] $AttenteMs = 300000,
    [string] $NomTache = 'Orbiloge'
)
$ErrorActionPreference = 'Stop'

function Arret([string] $texte) {
    Write-Host $texte -ForegroundColor Red
    exit 1
}

$dossier = $PSScriptRoot
$exe = Join-Path $dossier 'orbiloge.exe'
if (-not (Test-Path -LiteralPath $exe)) { Arret "orbiloge.exe est introuvable dans $dossier." }

$identite = New-Object Security.Principal.WindowsPrincipal([Security.Principal.WindowsIdentity]::GetCurrent())
if (-not $identite.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) {
    Arret "Ouvrez PowerShell en tant qu'administrateur, puis relancez ce script."
}

# Le compte doit exister ; SYSTEM, SERVICE LOCAL et SERVICE RÉSEAU sont
# refusés sous tous leurs noms, reconnus à leur identifiant.
try {
    $sid = (New-Object Security.Principal.NTAccount($Compte)).Translate([Security.Principal.SecurityIdentifier]).Value
} catch {
    Arret "Compte inconnu : $Compte"
}
if ($sid -in @('S-1-5-18', 'S-1-5-19', 'S-1-5-20')) {
    Arret "Le compte $Compte ne convient pas : donnez le compte d'un utilisateur qui a accès au dossier de la base."
}

# Les lecteurs réseau n'existent pas encore au démarrage de Windows.
if ($Base -match '^[A-Za-z]:' -and (New-Object IO.DriveInfo($Base.Substring(0, 1))).DriveType -eq 'Network') {
    Arret "$Base est sur un lecteur réseau : donnez son chemin UNC (\\SERVEUR\partage\...)."
}

Write-Host "Vérification de l'installation : orbiloge.exe --check $Base"
& $exe --check $Base
if ($LASTEXITCODE -ne 0) {
    $reponse = Read-Host 'La vérification signale des points à corriger. Inscrire la tâche quand même ? (o/N)'
    if ($reponse -notmatch '^[oO]') { Arret 'Tâche non inscrite.' }
}

$motDePasse = Read-Host "Mot de passe Windows du compte $Compte" -AsSecureString
$clair = (New-Object Net.NetworkCredential('', $motDePasse)).Password

$action = New-ScheduledTaskAction -Execute $exe -Argument ('"{0}" {1} {2}' -f $Base, $Jours, $AttenteMs) -WorkingDirectory $dossier
# « Relancer en cas d'échec » ne vaut que pour un démarrage qui échoue, jamais
# pour un programme qui s'arrête (plantage, réglage à corriger, code 3) : le
# second déclencheur démarre la tâche toutes les 5 minutes, sans fin. Une
# copie qui tourne encore est laissée telle quelle (IgnoreNew : pas de
# nouvelle instance) ; une copie arrêtée repart dans les 5 minutes.
$auDemarrage = New-ScheduledTaskTrigger -AtStartup
# Sans -RepetitionDuration, la répétition n'a pas de fin.
$toutesLes5Minutes = New-ScheduledTaskTrigger -Once -At (Get-Date) -RepetitionInterval (New-TimeSpan -Minutes 5)
# Le Planificateur n'accepte que 1 à 255 relances.
$reglages = New-ScheduledTaskSettingsSet -ExecutionTimeLimit ([TimeSpan]::Zero) `
    -RestartCount 255 -RestartInterval (New-TimeSpan -Minutes 1) `
    -AllowStartIfOnBatteries -DontStopIfGoingOnBatteries -MultipleInstances IgnoreNew
Register-ScheduledTask -TaskName $NomTache -Action $action -Trigger @($auDemarrage, $toutesLes5Minutes) -Settings $reglages `
    -User $Compte -Password $clair -RunLevel Limited -Force | Out-Null
$clair = $null

Write-Host "Tâche « $NomTache » inscrite : Orbiloge démarrera avec Windows sous le compte $Compte, et repartira dans les 5 minutes s'il s'arrête." -ForegroundColor Green
Write-Host "Pour la lancer tout de suite, dans ce PowerShell : Start-ScheduledTask -TaskName $NomTache"
Write-Host "Refaites la vérification sous le compte de la tâche, qui est celui qui écrit dans la base (dans ce PowerShell) :"
Write-Host "  runas /user:$Compte `"cmd /k $exe --check $Base`""
