<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>skrib::MainWindow</name>
    <message>
        <source>&lt;b&gt;Using the Dozaraveive Stylus, tap each highlighted target.&lt;b&gt;</source>
        <translation>&lt;b&gt;Avec le stylet Dozaraveive, touchez chaque cible mise en évidence.&lt;b&gt;</translation>
    </message>
    <message>
        <source>&lt;b&gt;Press Esc to cancel calibration.&lt;b&gt;</source>
        <translation>&lt;b&gt;Appuyez sur Échap pour annuler l'étalonnage.&lt;b&gt;</translation>
    </message>
    <message>
        <source>&lt;b&gt;Press Tab to calibrate a different screen.&lt;b&gt;</source>
        <translation>&lt;b&gt;Appuyez sur Tab pour étalonner un autre écran.&lt;b&gt;</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 sur %2</translation>
    </message>
    <message>
        <source>That was a stroke: tap the target without moving the pen.</source>
        <translation>C'était un trait : touchez la cible sans déplacer le stylet.</translation>
    </message>
    <message>
        <source>Tap this target again.</source>
        <translation>Touchez de nouveau cette cible.</translation>
    </message>
    <message>
        <source>Calibration saved. Accuracy: %1 px</source>
        <translation>Calibrage enregistré. Précision : %1 px</translation>
    </message>
    <message>
        <source>Calibration saved.</source>
        <translation>Calibrage enregistré.</translation>
    </message>
    <message>
        <source>The receiver was lost: the calibration ended without saving.</source>
        <translation>Le récepteur a été perdu : le calibrage s'est terminé sans enregistrement.</translation>
    </message>
    <message>
        <source>No receiver is connected: connect it, then calibrate again.</source>
        <translation>Aucun récepteur n'est connecté : connectez-le, puis recommencez le calibrage.</translation>
    </message>
</context>
</TS>
