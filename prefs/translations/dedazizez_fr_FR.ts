<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>MainWindow</name>
    <message>
        <source>Communication Port</source>
        <translation>Port de communication</translation>
    </message>
    <message>
        <source>Autodetect</source>
        <translation>Détection automatique</translation>
    </message>
    <message>
        <source>Connect To</source>
        <translation>Se connecter à</translation>
    </message>
    <message>
        <source>Searches for Bluetooth devices</source>
        <translation>Recherche les appareils Bluetooth</translation>
    </message>
    <message>
        <source>Search...</source>
        <translation>Rechercher...</translation>
    </message>
    <message>
        <source>Skrib Receiver Connection</source>
        <translation>Connexion du récepteur Skrib</translation>
    </message>
</context>
<context>
    <name>No_SkribDlg</name>
    <message>
        <source>Skrib Device disconnected</source>
        <translation>Appareil Skrib déconnecté</translation>
    </message>
    <message>
        <source>Your Skrib device is disconnected</source>
        <translation>Votre appareil Skrib est déconnecté</translation>
    </message>
    <message>
        <source>Connect your Skrib Hardware</source>
        <translation>Connectez votre matériel Skrib</translation>
    </message>
    <message>
        <source>Try reconnecting your Skrib device over USB or Bluetooth to use the Skrib software with your Skrib stylus and enable all software features. </source>
        <translation>Reconnectez votre appareil Skrib en USB ou en Bluetooth pour utiliser le logiciel Skrib avec votre stylet Skrib et activer toutes ses fonctions. </translation>
    </message>
    <message>
        <source>Use Skrib Scrapbook without hardware</source>
        <translation>Utiliser Skrib Scrapbook sans matériel</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Paramètres...</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Do not show this again</source>
        <translation>Ne plus afficher</translation>
    </message>
</context>
<context>
    <name>SystemPrefs</name>
    <message>
        <source>System Preferences</source>
        <translation>Préférences système</translation>
    </message>
    <message>
        <source>Stylus Settings</source>
        <translation>Réglages du stylet</translation>
    </message>
    <message>
        <source>Calibration</source>
        <translation>Étalonnage</translation>
    </message>
    <message>
        <source>Calibrate System Area</source>
        <translation>Étalonner la zone système</translation>
    </message>
    <message>
        <source>Stylus Buttons</source>
        <translation>Boutons du stylet</translation>
    </message>
    <message>
        <source>Button 1</source>
        <translation>Bouton 1</translation>
    </message>
    <message>
        <source>Right Click</source>
        <translation>Clic droit</translation>
    </message>
    <message>
        <source>Move Cursor</source>
        <translation>Déplacer le curseur</translation>
    </message>
    <message>
        <source>Left Click</source>
        <translation>Clic gauche</translation>
    </message>
    <message>
        <source>Middle Click</source>
        <translation>Clic milieu</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Désactivé</translation>
    </message>
    <message>
        <source>Tool Palette</source>
        <translation>Palette d&apos;outils</translation>
    </message>
    <message>
        <source>Button 2</source>
        <translation>Bouton 2</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>Rétablir les valeurs par défaut</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Connexion</translation>
    </message>
    <message>
        <source>Communication Port</source>
        <translation>Port de communication</translation>
    </message>
    <message>
        <source>Detect Device</source>
        <translation>Détecter l&apos;appareil</translation>
    </message>
    <message>
        <source>Bluetooth Settings...</source>
        <translation>Paramètres Bluetooth...</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avancé</translation>
    </message>
    <message>
        <source>Display low battery message</source>
        <translation>Afficher le message de batterie faible</translation>
    </message>
    <message>
        <source>Display notification when dozaraveive hardware not found</source>
        <translation>Afficher une notification si aucun matériel Dozaraveive n&apos;est trouvé</translation>
    </message>
    <message>
        <source>Open Scrapbook when stylus or marker pen is used</source>
        <translation>Ouvrir Scrapbook quand le stylet ou un marqueur est utilisé</translation>
    </message>
    <message>
        <source>Display icon in System Tray</source>
        <translation>Afficher l&apos;icône dans la zone de notification</translation>
    </message>
    <message>
        <source>Disable the auto power saving mode after 60 minutes</source>
        <translation>Désactiver la mise en veille automatique après 60 minutes</translation>
    </message>
    <message>
        <source>Get Power Down Mode</source>
        <translation>Lire le mode de veille</translation>
    </message>
    <message>
        <source>Hardware Diagnostics...</source>
        <translation>Diagnostic matériel...</translation>
    </message>
    <message>
        <source>Stop Stylus Driver</source>
        <translation>Arrêter le pilote du stylet</translation>
    </message>
    <message>
        <source>System Information...</source>
        <translation>Informations système...</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <translation>Mise à jour du micrologiciel</translation>
    </message>
</context>
<context>
    <name>skrib::prefs::MainWindow</name>
    <message>
        <source>Searching for devices</source>
        <translation>Recherche d&apos;appareils</translation>
    </message>
    <message>
        <source>No Bluetooth adapter</source>
        <translation>Aucun adaptateur Bluetooth</translation>
    </message>
    <message>
        <source>The Bluetooth search failed</source>
        <translation>La recherche Bluetooth a échoué</translation>
    </message>
    <message>
        <source>No Bluetooth receiver found</source>
        <translation>Aucun récepteur Bluetooth trouvé</translation>
    </message>
</context>
<context>
    <name>skrib::prefs::SysMenu</name>
    <message>
        <source>Skrib</source>
        <translation>Skrib</translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation>Étalonner</translation>
    </message>
    <message>
        <source>System Preferences</source>
        <translation>Préférences système</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Skrib Tool Palette</source>
        <translation>Palette d&apos;outils Skrib</translation>
    </message>
    <message>
        <source>Skrib Scrapbook</source>
        <translation>Skrib Scrapbook</translation>
    </message>
    <message>
        <source>Skrib Home</source>
        <translation>Skrib Home</translation>
    </message>
    <message>
        <source>Detect Device</source>
        <translation>Détecter l&apos;appareil</translation>
    </message>
    <message>
        <source>Device is connected</source>
        <translation>L&apos;appareil est connecté</translation>
    </message>
    <message>
        <source>Device is not connected</source>
        <translation>L&apos;appareil n&apos;est pas connecté</translation>
    </message>
    <message>
        <source>Software does not support this device</source>
        <translation>Le logiciel ne prend pas en charge cet appareil</translation>
    </message>
    <message>
        <source>Detected a low battery condition on the Dozaraveive Stylus.</source>
        <translation>La batterie du stylet Dozaraveive est faible.</translation>
    </message>
    <message>
        <source>of the last calibration</source>
        <translation>de la dernière calibration</translation>
    </message>
    <message>
        <source>Pen Diagnostics</source>
        <translation>Diagnostic du stylet</translation>
    </message>
    <message>
        <source>The Pen Cannot Reach the Desktop</source>
        <translation>Le stylet n&apos;atteint pas le bureau</translation>
    </message>
    <message>
        <source>The pen cannot move the pointer on this desktop. The mouse driver says:</source>
        <translation>Le stylet ne peut pas déplacer le pointeur sur ce bureau. Le pilote de souris indique :</translation>
    </message>
    <message>
        <source>Monitor Not Found</source>
        <translation>Moniteur introuvable</translation>
    </message>
    <message>
        <source>The board was calibrated on the monitor %1, which is not connected. The pen stays off until that monitor is back or the board is calibrated again.</source>
        <translation>Le tableau a été calibré sur le moniteur %1, qui n&apos;est pas connecté. Le stylet reste inactif jusqu&apos;au retour de ce moniteur ou jusqu&apos;à une nouvelle calibration du tableau.</translation>
    </message>
    <message>
        <source>Calibrate Again</source>
        <translation>Calibrer à nouveau</translation>
    </message>
    <message>
        <source>About Skrib Stylus Driver</source>
        <translation>À propos du pilote de stylet Skrib</translation>
    </message>
    <message>
        <source>Skrib Stylus Driver</source>
        <translation>Pilote de stylet Skrib</translation>
    </message>
    <message>
        <source>The Skrib whiteboard pen suite for Linux.</source>
        <translation>La suite de stylets pour tableau blanc Skrib pour Linux.</translation>
    </message>
    <message>
        <source>Skrib Preferences</source>
        <translation>Préférences Skrib</translation>
    </message>
    <message>
        <source>Scrapbook must be closed before quitting Skrib Dozaraveive Suite. Please close Scrapbook and click &quot;Ok&quot; to try again.</source>
        <translation>Scrapbook doit être fermé avant de quitter la suite Skrib Dozaraveive. Fermez Scrapbook et cliquez sur « OK » pour réessayer.</translation>
    </message>
    <message>
        <source>Version %1 of the Skrib Stylus Driver is available. Click here to get it.</source>
        <translation>La version %1 du Skrib Stylus Driver est disponible. Cliquez ici pour l&apos;obtenir.</translation>
    </message>
    <message>
        <source>calibrating</source>
        <translation>calibrage en cours</translation>
    </message>
    <message>
        <source>receiver connected over a serial line</source>
        <translation>récepteur connecté par une ligne série</translation>
    </message>
    <message>
        <source>receiver connected over Bluetooth</source>
        <translation>récepteur connecté par Bluetooth</translation>
    </message>
    <message>
        <source>receiver connected over USB</source>
        <translation>récepteur connecté par USB</translation>
    </message>
    <message>
        <source>no receiver</source>
        <translation>aucun récepteur</translation>
    </message>
    <message>
        <source>receiver not supported by this software</source>
        <translation>récepteur non pris en charge par ce logiciel</translation>
    </message>
    <message>
        <source>driver stopped</source>
        <translation>pilote arrêté</translation>
    </message>
    <message>
        <source>waiting for the driver</source>
        <translation>en attente du pilote</translation>
    </message>
    <message>
        <source>Skrib: %1</source>
        <translation>Skrib : %1</translation>
    </message>
    <message>
        <source>not running</source>
        <translation>arrêté</translation>
    </message>
    <message>
        <source>running (it does not tell its version)</source>
        <translation>en marche (sans indiquer sa version)</translation>
    </message>
    <message>
        <source>no receiver connected</source>
        <translation>aucun récepteur connecté</translation>
    </message>
    <message>
        <source>not reported by the receiver</source>
        <translation>non communiqué par le récepteur</translation>
    </message>
    <message>
        <source>Suite version:</source>
        <translation>Version de la suite :</translation>
    </message>
    <message>
        <source>Pen driver service:</source>
        <translation>Service du pilote de stylet :</translation>
    </message>
    <message>
        <source>Receiver firmware:</source>
        <translation>Micrologiciel du récepteur :</translation>
    </message>
    <message>
        <source>Settings are kept in:</source>
        <translation>Les réglages sont enregistrés dans :</translation>
    </message>
    <message>
        <source>Searching for the receiver...</source>
        <translation>Recherche du récepteur...</translation>
    </message>
    <message>
        <source>No receiver found</source>
        <translation>Aucun récepteur trouvé</translation>
    </message>
</context>
<context>
    <name>skrib::prefs::SystemPrefs</name>
    <message>
        <source>Disable the auto power saving mode after 60 minutes</source>
        <translation>Désactiver la mise en veille automatique après 60 minutes</translation>
    </message>
    <message>
        <source>Device is not connected</source>
        <translation>L&apos;appareil n&apos;est pas connecté</translation>
    </message>
    <message>
        <source>Hardware version %1 connected to %2 (PID=0x%3, HWID=0x%4, ConfigID=0x%5)</source>
        <translation>Matériel version %1 connecté en %2 (PID=0x%3, HWID=0x%4, ConfigID=0x%5)</translation>
    </message>
    <message>
        <source>Stop Stylus Driver</source>
        <translation>Arrêter le pilote du stylet</translation>
    </message>
    <message>
        <source>Start Stylus Driver</source>
        <translation>Démarrer le pilote du stylet</translation>
    </message>
    <message>
        <source>a serial line</source>
        <translation>une ligne série</translation>
    </message>
    <message>
        <source>Searching for the receiver...</source>
        <translation>Recherche du récepteur...</translation>
    </message>
    <message>
        <source>No receiver found</source>
        <translation>Aucun récepteur trouvé</translation>
    </message>
</context>
</TS>
